#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lzh {

// The largest alphabet huffman_lengths takes.
constexpr std::size_t most_huffman_symbols = 1024;

struct HuffmanSummary {
    std::size_t used = 0;   // symbols with a count
    int lone = -1;          // the symbol, when only one has a count
    std::uint64_t bits = 0; // sum of count times length
};

// Huffman code lengths for these symbol counts, none longer than
// max_length (at most 31, and room for every used symbol), into
// lengths[0 .. kinds); unused symbols get 0. A lone used symbol gets length
// 1 (the block writer sends it in the one-symbol form instead). Equal
// counts are taken in symbol order, so the lengths depend on the counts
// alone.
HuffmanSummary huffman_lengths(const std::uint32_t* counts, std::size_t kinds, unsigned max_length,
                               std::uint8_t* lengths);

std::vector<std::uint8_t> huffman_lengths(const std::vector<std::uint32_t>& counts, unsigned max_length);

}  // namespace lzh
