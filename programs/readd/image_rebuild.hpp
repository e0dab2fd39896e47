#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/byte_string.hpp"
#include "base/refusal.hpp"
#include "bios_image/image_chain.hpp"
#include "programs/readd/chain_rebuild.hpp"
#include "programs/readd/module_balance.hpp"

// The new image for a patched module, made in memory: the module balanced,
// its member(s) packed again, the chain laid out again, the image
// checksums set, and the result walked, decoded and checked. Reads and
// writes no file; the program decides whether the module is worth it.

struct PackedSizes {
    const char* member;  // "system member", "its second part"
    std::size_t before, after;
};

struct ImageRebuild {
    ByteString image;
    ByteString module;                  // what the new image decodes to: the patch, balanced
    std::vector<BalancedByte> balanced;
    std::vector<PackedSizes> packed;
    std::vector<std::size_t> segment_ends;
    SetSum c1{"C1", 0, 0, 0};
    std::size_t c1_before_at = 0;
    std::vector<SetSum> image_sums;     // C3, C7 as set
    std::size_t rules = 0;              // rules that held on the image and hold on the new one
    std::optional<Refusal> refusal;
};

// image: the original; chain and original: walked and decoded from it
// (without refusal); patched: the module to put in, as long as original's.
ImageRebuild rebuild_image(std::string_view image, const ImageChain& chain, const DecodedModule& original,
                           std::string_view patched);
