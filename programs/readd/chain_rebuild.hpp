#pragma once

#include <cstddef>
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

struct RebuiltChain {
    ByteString image;
    std::vector<std::size_t> segment_ends;  // where each segment ends now
    std::optional<Refusal> refusal;         // when a segment no longer fits
};

// The image with the chain laid out again: every segment from its original
// start, its members contiguous, the replacements in place of the system
// member (and its tail when split), after each member the byte it had
// there (0x00, or 0xFF where the chain ran into the fill without it) and C1
// after the system member, 0xFF over what the old segment held beyond the
// new end. Nothing outside the segments is touched.
RebuiltChain rebuild_chain(std::string_view image, const ImageChain& chain, std::string_view system_member,
                           std::string_view tail_member);

// Sets C3 (where `c3` says the original had it) and then C7 (in the form
// the original had); returns what it set, for the report.
struct SetSum {
    const char* name;
    std::size_t at;
    unsigned was, now;
};
std::vector<SetSum> recompute_image_sums(ByteString& image, const EndBlocks& blocks, const ImageSums& original);
