#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_string.hpp"

namespace lzh {

// Writes a stream most significant bit first; the last byte is padded with
// zero bits.
struct BitWriter {
    ByteString bytes;
    std::uint32_t pending = 0;
    unsigned pending_count = 0;
};

// The low `count` bits of value (count at most 16).
inline void put_bits(BitWriter& writer, unsigned count, std::uint32_t value) {
    writer.pending = (writer.pending << count) | (value & ((1u << count) - 1));
    writer.pending_count += count;
    while (writer.pending_count >= 8) {
        writer.pending_count -= 8;
        writer.bytes += static_cast<char>((writer.pending >> writer.pending_count) & 0xFF);
    }
}

inline std::size_t bits_written(const BitWriter& writer) { return writer.bytes.size() * 8 + writer.pending_count; }

inline ByteString finish_bits(BitWriter& writer) {
    if (writer.pending_count > 0) put_bits(writer, 8 - writer.pending_count, 0);
    return writer.bytes;
}

}  // namespace lzh
