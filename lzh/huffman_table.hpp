#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzh/bit_reader.hpp"

namespace lzh {

// A canonical prefix code: shorter codes first, equal lengths in symbol
// order, as LZH assigns them. A table may be a single symbol sent in zero
// bits; a code may be incomplete, and then its unused codes fail to decode.
struct HuffmanTable {
    int single_symbol = -1;
    std::array<std::uint32_t, 17> first_code{};
    std::array<std::uint32_t, 17> count{};
    std::array<std::uint32_t, 17> offset{};
    std::vector<std::uint16_t> symbols;  // by length, then symbol
    // For codes of up to quick_bits bits: (length << 12) | symbol, 0 if longer or unused.
    std::vector<std::uint16_t> quick;
};

constexpr unsigned quick_bits = 10;

HuffmanTable single_symbol_table(unsigned symbol);

// False when the lengths oversubscribe the code space.
bool build_table(const std::vector<std::uint8_t>& lengths, HuffmanTable& table);

// The next symbol, or -1 when the bits name no symbol.
inline int decode_symbol(const HuffmanTable& table, BitReader& reader) {
    if (table.single_symbol >= 0) return table.single_symbol;
    std::uint32_t bits = peek_bits(reader, 16);
    std::uint16_t hit = table.quick[bits >> (16 - quick_bits)];
    if (hit != 0) {
        skip_bits(reader, hit >> 12);
        return hit & 0xFFF;
    }
    for (unsigned length = quick_bits + 1; length <= 16; ++length) {
        std::uint32_t code = bits >> (16 - length);
        if (code - table.first_code[length] < table.count[length]) {
            skip_bits(reader, length);
            return table.symbols[table.offset[length] + code - table.first_code[length]];
        }
    }
    return -1;
}

// The canonical code of each symbol (0 for unused ones).
std::vector<std::uint16_t> canonical_codes(const std::uint8_t* lengths, std::size_t kinds);
inline std::vector<std::uint16_t> canonical_codes(const std::vector<std::uint8_t>& lengths) {
    return canonical_codes(lengths.data(), lengths.size());
}

}  // namespace lzh
