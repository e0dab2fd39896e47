/*
 * Reads LZH member headers out of an image, decodes the data behind them and writes members back.
 * parse_member comes first: decode_member cuts out its data with the offsets and sizes of the
 * header it is handed and does not check them against the image again. Failures come back as text
 * in a fault field, empty on success. The memo overloads put a lookup in front of the same decode,
 * and build_member and restamped_member produce the layout that parse_member reads.
 */
#include "lzh/lzh_member.hpp"

#include "base/byte_sum.hpp"
#include "base/little_endian.hpp"
#include "lzh/crc16.hpp"
#include "lzh/lh5_decoder.hpp"

namespace lzh {

namespace {

constexpr std::size_t fixed_part = 22;  // bytes before the name
constexpr std::size_t after_name = 5;   // CRC-16, OS id, size of the first extended header

// Through unsigned char because plain char may be signed: the byte 0xC8 must read as 200, not -56.
unsigned byte_at(std::string_view image, std::size_t at) { return static_cast<unsigned char>(image[at]); }

}  // namespace

bool looks_like_member(std::string_view image, std::size_t offset) {
    // The offset is compared first, so the subtraction cannot wrap; the 22 bytes cover each index
    // read below.
    if (offset > image.size() || image.size() - offset < fixed_part) return false;
    std::string_view h = image.substr(offset);
    bool method = h[2] == '-' && h[3] == 'l' && (h[4] == 'h' || h[4] == 'z') && h[6] == '-';
    // Byte 0 leaves out itself and the sum byte, hence the - 2. With an 8-byte name it must be at
    // least 20 + 8 + 5 = 33, a header of 35 bytes.
    return method && byte_at(h, 20) == 1 && byte_at(h, 0) >= fixed_part - 2 + byte_at(h, 21) + after_name;
}

ParsedMember parse_member(std::string_view image, std::size_t offset) {
    ParsedMember parsed;
    MemberHeader& header = parsed.header;
    header.offset = offset;
    if (!looks_like_member(image, offset)) {
        parsed.fault = "no LZH level-1 member header";
        return parsed;
    }
    std::string_view h = image.substr(offset);
    header.header_size = byte_at(h, 0) + std::size_t{2};
    // Together with the minimum size already checked, this keeps the name, CRC-16 and OS id reads
    // below inside the image.
    if (header.header_size > h.size()) {
        parsed.fault = "member header runs past the end of the file";
        return parsed;
    }
    header.method = ByteString(h.substr(2, 5));
    header.packed_size = read_le(h, 7, 4);
    header.original_size = read_le(h, 11, 4);
    header.load_offset = static_cast<std::uint16_t>(read_le(h, 15, 2));
    header.load_segment = static_cast<std::uint16_t>(read_le(h, 17, 2));
    header.attribute = static_cast<std::uint8_t>(byte_at(h, 19));
    header.level = static_cast<std::uint8_t>(byte_at(h, 20));
    const std::size_t name_length = byte_at(h, 21);
    header.name = ByteString(h.substr(fixed_part, name_length));
    header.crc = static_cast<std::uint16_t>(read_le(h, fixed_part + name_length, 2));
    header.os_id = static_cast<std::uint8_t>(byte_at(h, fixed_part + name_length + 2));
    // The fields are filled in by now, so a caller that sees this fault still gets them,
    // unverified.
    if (sum8(h.substr(2, header.header_size - 2)) != byte_at(h, 1)) {
        parsed.fault = "member header sum is wrong (damaged header)";
        return parsed;
    }
    // Extended headers follow the base header and count in the packed size.
    std::size_t next = read_le(h, header.header_size - 2, 2);
    std::size_t at = header.header_size;
    while (next != 0) {
        // A size below 3 has no room for more than the next size field; refusing it also makes
        // each turn move forward. With a 35-byte header and next = 5, the extended header is bytes
        // 35 to 39 and the following size is read at 38.
        if (next < 3 || at + next > h.size()) {
            parsed.fault = "extended header runs past the end of the file";
            return parsed;
        }
        header.extended_size += next;
        at += next;
        next = read_le(h, at - 2, 2);
    }
    // data_size subtracts these two, and would wrap if this were let through.
    if (header.extended_size > header.packed_size) {
        parsed.fault = "extended headers larger than the packed size";
        return parsed;
    }
    if (header.packed_size > h.size() - header.header_size) {
        parsed.fault = "packed size runs past the end of the file (truncated)";
        return parsed;
    }
    return parsed;
}

DecodedMember decode_member(std::string_view image, const MemberHeader& header, std::size_t largest_original) {
    DecodedMember decoded;
    // Tested before any decoding, since the size is just a number the header claims.
    if (header.original_size > largest_original) {
        decoded.fault = "original size " + std::to_string(header.original_size) + " is above the limit of " +
                        std::to_string(largest_original) + " bytes";
        return decoded;
    }
    std::string_view packed = image.substr(data_offset(header), data_size(header));
    if (header.method == "-lh5-") {
        Lh5Decoded lh5 = decode_lh5(packed, header.original_size);
        if (!lh5.fault.empty()) {
            decoded.fault = "compressed data is damaged: " + lh5.fault;
            return decoded;
        }
        decoded.data = std::move(lh5.data);
    } else if (header.method == "-lh0-") {
        if (packed.size() != header.original_size) {
            decoded.fault = "stored member's packed and original sizes differ";
            return decoded;
        }
        decoded.data = ByteString(packed);
    } else {
        decoded.fault = "method " + header.method + " is not supported (only -lh5- and -lh0-)";
        return decoded;
    }
    if (crc16(decoded.data) != header.crc) {
        decoded.fault = "CRC-16 of the decoded data does not match the header";
        // Cleared so that a fault comes with empty data here too, as on the earlier returns.
        decoded.data.clear();
    }
    return decoded;
}

const DecodedMember& remembered_decode(std::string_view image, const MemberHeader& header, std::size_t largest_original,
                                       DecodeMemo& memo) {
    // The key owns a copy of the packed bytes, so it outlives the image. Name and offset are not
    // in it: equal data under two names shares one entry. Faults are remembered as well.
    DecodeInputs key{largest_original, header.method, header.original_size, header.crc,
                     ByteString(image.substr(data_offset(header), data_size(header)))};
    if (const auto known = memo.find(key); known != memo.end()) return known->second;
    // References into a std::map survive later insertions, so earlier answers stay usable.
    return memo.emplace(std::move(key), decode_member(image, header, largest_original)).first->second;
}

DecodedMember decode_member(std::string_view image, const MemberHeader& header, std::size_t largest_original,
                            DecodeMemo* memo) {
    if (!memo) return decode_member(image, header, largest_original);
    return remembered_decode(image, header, largest_original, *memo);
}

ByteString build_member(const MemberHeader& like, std::uint32_t original_size, std::uint16_t crc,
                        std::string_view packed) {
    ByteString header;
    header += '\0';  // size, set below
    header += '\0';  // sum, set below
    header += like.method;
    append_le(header, static_cast<std::uint32_t>(packed.size()), 4);
    append_le(header, original_size, 4);
    append_le(header, like.load_offset, 2);
    append_le(header, like.load_segment, 2);
    header += static_cast<char>(like.attribute);
    header += '\1';
    // A name from a parsed header has at most 230 bytes, as 25 + name length had to fit in byte 0.
    header += static_cast<char>(like.name.size());
    header += like.name;
    append_le(header, crc, 2);
    header += static_cast<char>(like.os_id);
    // A next size of 0: no extended headers follow.
    append_le(header, 0, 2);
    header[0] = static_cast<char>(header.size() - 2);
    // Summed after the other fields are in place; it starts at byte 2, so neither the size nor the
    // sum itself counts.
    header[1] = static_cast<char>(sum8(std::string_view(header).substr(2)));
    return header + ByteString(packed);
}

ByteString restamped_member(std::string_view image, const MemberHeader& header, std::uint32_t original_size,
                            std::uint16_t crc, std::string_view packed) {
    ByteString member(image.substr(header.offset, header.header_size));
    write_le(member, 7, static_cast<std::uint32_t>(packed.size()), 4);
    write_le(member, 11, original_size, 4);
    // The CRC-16 sits right behind the name, at 30 for an 8-byte name, so header must be the one
    // parsed at this offset.
    write_le(member, fixed_part + header.name.size(), crc, 2);
    member[1] = static_cast<char>(sum8(std::string_view(member).substr(2)));
    return member + ByteString(packed);
}

}  // namespace lzh
