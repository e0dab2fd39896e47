#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "base/byte_string.hpp"
#include "base/refusal.hpp"
#include "bios_image/image_chain.hpp"
#include "programs/readd/chain_rebuild.hpp"
#include "programs/readd/image_rules.hpp"
#include "programs/readd/module_balance.hpp"

// The new image for a patched module, and for new content of other
// members, made in memory: the module balanced, the members that change
// packed again, the chain laid out again, the image checksums set, and the
// result walked, decoded and checked. Reads and writes no file; the
// program decides whether the change is worth it.

struct PackedSizes {
    ByteString member;  // "system member", "its second part", or the member's label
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
// The system member is packed again even when patched is the original.
// memo, when given, carries the members decoded from one step to the next
// of the same image (see lzh_member.hpp).
ImageRebuild rebuild_image(std::string_view image, const ImageChain& chain, const DecodedModule& original,
                           std::string_view patched, lzh::DecodeMemo* memo = nullptr);

// New decoded content for members, by their index in the chain.
using MemberContents = std::map<std::size_t, ByteString>;

// As rebuild_image, with the members of member_contents packed again
// around their new content, each by its own method in its own header. A
// patched module that balances to the original leaves the system member
// as it is, C1 included. Refused: an index that is not in the chain or is
// a member of the system module (it changes with the module), a member with
// extended headers or another method than -lh5- and -lh0-.
ImageRebuild rebuild_with_members(std::string_view image, const ImageChain& chain, const DecodedModule& module,
                                  std::string_view patched_module, const MemberContents& member_contents,
                                  lzh::DecodeMemo* memo = nullptr);
