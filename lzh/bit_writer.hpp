#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_string.hpp"

namespace lzh {

// Writes a stream most significant bit first; the last byte is padded with
// zero bits.
struct BitWriter {
    ByteString bytes;
    std::uint64_t pending = 0;  // its low pending_count bits are not in bytes yet
    unsigned pending_count = 0;
};

// The low `count` bits of value (count at most 32); bytes are added four at a time.
inline void put_bits(BitWriter& writer, unsigned count, std::uint32_t value) {
    writer.pending = (writer.pending << count) | (value & ((std::uint64_t{1} << count) - 1));
    writer.pending_count += count;
    if (writer.pending_count >= 32) {
        writer.pending_count -= 32;
        const auto word = static_cast<std::uint32_t>(writer.pending >> writer.pending_count);
        const char four[4] = {static_cast<char>(word >> 24), static_cast<char>(word >> 16), static_cast<char>(word >> 8),
                              static_cast<char>(word)};
        writer.bytes.append(four, 4);
    }
}

inline std::size_t bits_written(const BitWriter& writer) { return writer.bytes.size() * 8 + writer.pending_count; }

inline ByteString finish_bits(BitWriter& writer) {
    while (writer.pending_count >= 8) {
        writer.pending_count -= 8;
        writer.bytes += static_cast<char>((writer.pending >> writer.pending_count) & 0xFF);
    }
    if (writer.pending_count > 0) {
        writer.bytes += static_cast<char>((writer.pending << (8 - writer.pending_count)) & 0xFF);
        writer.pending_count = 0;
    }
    return writer.bytes;
}

}  // namespace lzh
