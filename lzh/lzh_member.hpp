#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <tuple>

#include "base/byte_string.hpp"

namespace lzh {

// One level-1 LZH member as it lies in an image:
//   0 header size S (the header is S + 2 bytes), 1 sum of bytes 2..S+1,
//   2-6 method, 7-10 packed size (extended headers included),
//   11-14 original size, 15-18 load address (offset, segment; the segment
//   is the module type), 19 attribute, 20 level, 21 name length n, name,
//   CRC-16, OS id, then extended headers each ending with the size of the
//   next (0 ends the chain), then the data.
struct MemberHeader {
    std::size_t offset = 0;
    std::size_t header_size = 0;     // S + 2
    std::size_t extended_size = 0;   // all extended headers
    ByteString method;
    std::uint32_t packed_size = 0;
    std::uint32_t original_size = 0;
    std::uint16_t load_offset = 0;
    std::uint16_t load_segment = 0;
    std::uint8_t attribute = 0;
    std::uint8_t level = 0;
    ByteString name;
    std::uint16_t crc = 0;
    std::uint8_t os_id = 0;
};

inline std::size_t data_offset(const MemberHeader& header) {
    return header.offset + header.header_size + header.extended_size;
}
inline std::size_t data_size(const MemberHeader& header) { return header.packed_size - header.extended_size; }
inline std::size_t member_end(const MemberHeader& header) {
    return header.offset + header.header_size + header.packed_size;
}
// The load address as one linear address.
// The member as the image holds it: header, extended headers and packed data.
inline ByteString member_bytes(std::string_view image, const MemberHeader& header) {
    return ByteString(image.substr(header.offset, member_end(header) - header.offset));
}
inline std::uint32_t load_address(const MemberHeader& header) {
    return std::uint32_t{header.load_segment} * 16 + header.load_offset;
}

// True when a level-1 header stands at offset: method "-l?x-" with ? h or
// z, level 1, a header size that holds the name. A method string alone is
// not a member.
bool looks_like_member(std::string_view image, std::size_t offset);

struct ParsedMember {
    MemberHeader header;
    ByteString fault;  // empty when the header is sound and the member lies within the image
};

// Reads and checks the header at offset: its sum, its level, its extended
// headers and that the whole member lies within the image.
ParsedMember parse_member(std::string_view image, std::size_t offset);

struct DecodedMember {
    ByteString data;
    ByteString fault;
};

// The member's original data: method -lh5- or -lh0-, at most
// largest_original bytes, with its length and CRC-16 checked.
DecodedMember decode_member(std::string_view image, const MemberHeader& header, std::size_t largest_original);

// All a decode reads: the limit, the header's method, original size and
// CRC-16, and the packed data.
struct DecodeInputs {
    std::size_t largest_original = 0;
    ByteString method;
    std::uint32_t original_size = 0;
    std::uint16_t crc = 0;
    ByteString packed;
};

// Spelled out: the page's older library has no <=> for strings.
inline bool operator<(const DecodeInputs& a, const DecodeInputs& b) {
    return std::tie(a.largest_original, a.method, a.original_size, a.crc, a.packed) <
           std::tie(b.largest_original, b.method, b.original_size, b.crc, b.packed);
}

// Members decoded before, by what their decode read. The same inputs
// decode the same way, so a member met again, in the same image or in one
// rebuilt from it, is answered from here; anything new is decoded.
using DecodeMemo = std::map<DecodeInputs, DecodedMember>;

// The memo's answer for the member, decoded and kept there first where it
// has none; it stays valid as long as the memo.
const DecodedMember& remembered_decode(std::string_view image, const MemberHeader& header, std::size_t largest_original,
                                       DecodeMemo& memo);

// As decode_member above; with a memo, a copy of its answer.
DecodedMember decode_member(std::string_view image, const MemberHeader& header, std::size_t largest_original,
                            DecodeMemo* memo);

// A new member with no extended headers: the header fields of `like`
// (method, load address, attribute, name, OS id) around this packed data.
ByteString build_member(const MemberHeader& like, std::uint32_t original_size, std::uint16_t crc,
                        std::string_view packed);

// The member at header.offset of the image around new data: its header
// copied byte for byte (name with any junk in it, load address, attribute,
// OS id), with packed size, original size, CRC-16 and header sum set.
ByteString restamped_member(std::string_view image, const MemberHeader& header, std::uint32_t original_size,
                            std::uint16_t crc, std::string_view packed);

}  // namespace lzh
