#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/byte_string.hpp"
#include "base/refusal.hpp"
#include "bios_image/image_layout.hpp"
#include "bios_image/image_sums.hpp"
#include "lzh/lzh_member.hpp"

// The module chain of an image, walked from offset 0 by the layout rules
// real images keep: after the system member 0x00 and C1, after every other
// member one 0x00 and the next header right after, and jumps over 0xFF fill
// to 16 KiB-aligned offsets. Some images lack the 0x00 after the chain's
// last member, which then runs straight into the fill. No table points to
// the members: the walk is the only way to find them.

struct ChainSegment {
    std::size_t start = 0;
    std::size_t end = 0;               // after the last member's closing byte (and C1)
    std::vector<std::size_t> members;  // indexes into ImageChain::members
};

constexpr std::size_t no_member = static_cast<std::size_t>(-1);

struct ImageChain {
    std::vector<lzh::MemberHeader> members;
    // The byte after each member: 0x00, or 0xFF for a last member whose
    // chain runs straight into the fill. A rebuild keeps it as it was.
    std::vector<char> closing;
    std::vector<ChainSegment> segments;
    std::size_t system = no_member;       // the member loaded at 5000:0000 at offset 0 or 0x20000
    std::size_t system_tail = no_member;  // the second part of a split module, at offset 0
    std::size_t room_end = 0;             // the last segment may grow up to here: 0xFF until then
    EndBlocks blocks;
    std::optional<Refusal> refusal;       // where the walk left the rules
};

ImageChain walk_chain(std::string_view image);

// The bytes a segment may grow into: up to the next segment but one byte,
// since the walk sees a jump only over 0xFF, or the room after the chain
// for the last one.
std::size_t segment_limit(const ImageChain& chain, std::size_t segment);

// A member as messages name it: "the member NAME at OFFSET", with any
// byte of the name that is not printable shown as '?'.
ByteString member_label(const lzh::MemberHeader& header);

// The largest part of a module the chain's members may decode to.
constexpr std::size_t largest_part = largest_module;

struct DecodedModule {
    ByteString module;
    std::size_t main_size = 0;  // bytes from the main member; the rest from the tail
    std::optional<Refusal> refusal;
};

// The system module of a walked chain, joined when split, decoded with our
// decoder (or answered by the memo, where given, for bytes it has decoded).
DecodedModule decode_system_module(std::string_view image, const ImageChain& chain, lzh::DecodeMemo* memo = nullptr);

struct MemberContent {
    ByteString content;
    std::optional<Refusal> refusal;
};

// What one member of a walked chain decodes to with our decoder (a part
// of a split module alone), by its index in the chain.
MemberContent decode_member_content(std::string_view image, const ImageChain& chain, std::size_t member,
                                    lzh::DecodeMemo* memo = nullptr);
