#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "lzh/bit_writer.hpp"
#include "lzh/lh5_tokens.hpp"

namespace lzh {

// The two codes of one block. A code with a single used symbol is sent in
// the one-symbol form, in which that symbol costs no bits (length 0 here).
struct BlockCode {
    std::array<std::uint8_t, symbol_kinds> symbol_lengths{};
    std::array<std::uint8_t, distance_kinds> distance_lengths{};
    int single_symbol = -1;
    int single_distance = -1;
};

BlockCode make_block_code(const SymbolCounts& counts);

// Bits of the block's header: its size field and the three code tables.
std::size_t block_header_bits(const BlockCode& code);

// Bits of the whole block, header included.
std::size_t block_bits(const BlockCode& code, const SymbolCounts& counts);

// The cheapest block for these counts, in bits.
// (block_bits of make_block_code, in one go)
std::size_t best_block_bits(const SymbolCounts& counts);

// Writes one block of at most 65535 tokens.
void write_block(BitWriter& out, const BlockCode& code, const Token* tokens, std::size_t count);

}  // namespace lzh
