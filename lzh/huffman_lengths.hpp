#pragma once

#include <cstdint>
#include <vector>

namespace lzh {

// Huffman code lengths for these symbol counts, none longer than
// max_length; unused symbols get 0. A lone used symbol gets length 1 (the
// block writer sends it in the one-symbol form instead).
std::vector<std::uint8_t> huffman_lengths(const std::vector<std::uint32_t>& counts, unsigned max_length);

}  // namespace lzh
