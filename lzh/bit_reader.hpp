#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lzh {

// Reads a stream most significant bit first. Past the end it reads zero
// bits, as stream decoders look ahead; overran() tells that bits past the
// end were consumed.
struct BitReader {
    std::string_view bytes;
    std::size_t bit_position = 0;
};

// The next `count` (at most 24) bits without consuming them.
inline std::uint32_t peek_bits(const BitReader& reader, unsigned count) {
    std::size_t byte = reader.bit_position >> 3;
    std::uint32_t window = 0;
    if (byte + 4 <= reader.bytes.size()) {
        // Inside the stream, as nearly always: four bytes without a test each.
        const auto* at = reinterpret_cast<const unsigned char*>(reader.bytes.data() + byte);
        window = std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
    } else {
        for (std::size_t k = 0; k < 4; ++k) {
            window <<= 8;
            if (byte + k < reader.bytes.size()) window |= static_cast<unsigned char>(reader.bytes[byte + k]);
        }
    }
    unsigned shift = 32 - static_cast<unsigned>(reader.bit_position & 7) - count;
    return count == 0 ? 0 : (window >> shift) & ((1u << count) - 1);
}

inline void skip_bits(BitReader& reader, unsigned count) { reader.bit_position += count; }

inline std::uint32_t read_bits(BitReader& reader, unsigned count) {
    std::uint32_t value = peek_bits(reader, count);
    skip_bits(reader, count);
    return value;
}

inline bool overran(const BitReader& reader) { return reader.bit_position > reader.bytes.size() * 8; }

}  // namespace lzh
