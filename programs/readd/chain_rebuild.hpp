#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "base/byte_string.hpp"
#include "lzh/lzh_member.hpp"
#include "base/refusal.hpp"
#include "bios_image/image_chain.hpp"

// The original member's header around new packed data: packed size,
// original size, CRC-16 and header sum set; everything else (name with any
// junk in it, load address, attribute, OS id) copied byte for byte.
ByteString member_like(std::string_view image, const lzh::MemberHeader& header, std::string_view data,
                       std::string_view packed);

// The members that change, by their index in the chain: their new bytes
// (header and packed data).
using ReplacedMembers = std::map<std::size_t, ByteString>;

struct RebuiltChain {
    ByteString image;                       // empty when refused
    std::vector<std::size_t> segment_ends;  // where each segment ends now
    std::optional<Refusal> refusal;         // when a segment no longer fits, or the system member would move
};

// The image with the chain laid out again: every segment from its original
// start, its members contiguous, the replaced ones in their places, after
// each member the byte it had there (0x00, or 0xFF where the chain ran into
// the fill without it), C1 after the system member (its sum when the system
// member is replaced, else the byte the image had: some images do not keep
// C1), 0xFF over what the old segment held beyond the new end. A segment
// grows only up to segment_limit, and the system member stays where the
// walk finds it. Nothing outside the segments is touched.
RebuiltChain rebuild_chain(std::string_view image, const ImageChain& chain, const ReplacedMembers& replaced);

// Sets C3 (where `c3` says the original had it) and then C7 (in the form
// the original had); returns what it set, for the report.
struct SetSum {
    const char* name;
    std::size_t at;
    unsigned was, now;
};
std::vector<SetSum> recompute_image_sums(ByteString& image, const EndBlocks& blocks, const ImageSums& original);
