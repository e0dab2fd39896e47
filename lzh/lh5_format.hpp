#pragma once

#include <bit>
#include <cstddef>

// The numbers that fix the -lh5- stream: LZ77 over an 8 KiB window, its
// tokens sent per block with three static Huffman codes.
namespace lzh {

constexpr std::size_t window_size = 8192;
constexpr unsigned min_match = 3;
constexpr unsigned max_match = 256;

// Literal bytes 0..255, then match lengths 3..256.
constexpr unsigned symbol_kinds = 256 + max_match - min_match + 1;  // 510
constexpr unsigned symbol_count_bits = 9;
constexpr unsigned first_length_symbol = 256;

// Distance classes: class 0 and 1 are distances 0 and 1; class k > 1 covers
// 2^(k-1) .. 2^k - 1 and is followed by k - 1 extra bits.
constexpr unsigned distance_kinds = 14;
constexpr unsigned distance_count_bits = 4;

// The code that sends the literal/length code lengths: 0 is one zero length,
// 1 a run of 3..18 zeros (4 more bits), 2 a run of 20..531 zeros (9 more
// bits), 3 + n the length n.
constexpr unsigned length_code_kinds = 19;
constexpr unsigned length_code_count_bits = 5;
// After the third length-code length, 2 bits say how many zeros follow.
constexpr unsigned length_code_zero_skip_at = 3;

constexpr unsigned block_size_bits = 16;
constexpr unsigned max_code_length = 16;

// Distances are sent as "bytes back minus one".
// (The bit width of distance, taken as one less than that of 2 distance + 1,
// which is never 0: no test for 0 in the hot loops.)
constexpr unsigned distance_class(unsigned distance) {
    return static_cast<unsigned>(std::bit_width(2 * distance + 1)) - 1;
}
constexpr unsigned distance_extra_bits(unsigned distance_class) {
    return distance_class > 1 ? distance_class - 1 : 0;
}

}  // namespace lzh
