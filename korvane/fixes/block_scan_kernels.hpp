#pragma once

#include <cstddef>
#include <string_view>

#include "korvane/fixes/block_scan.hpp"

// The kernels behind find_last_block. Each finds the 0-based start of the
// last occurrence of block (m bytes, m >= 1) lying wholly inside image[0, n),
// or -1; they differ only in speed. The portable kernel is plain C++ and is
// built everywhere; the AVX2 kernel is built for x86 only
// (block_scan_avx2.cpp; elsewhere block_scan_no_avx2.cpp stands in for it).
using ScanKernel = std::ptrdiff_t (*)(const unsigned char* image, std::ptrdiff_t n, const unsigned char* block,
                                      std::ptrdiff_t m);

std::ptrdiff_t portable_scan_kernel(const unsigned char* image, std::ptrdiff_t n, const unsigned char* block,
                                    std::ptrdiff_t m);

// The portable kernel probes start positions in groups of this many, from the
// last one down, and the AVX2 kernel in windows of 32 and groups of four
// windows: a copy or a near miss at an edge of one is where it could slip.
constexpr std::ptrdiff_t portable_scan_group = 256;
constexpr std::ptrdiff_t avx2_scan_window = 32;
constexpr std::ptrdiff_t avx2_scan_group = 4 * avx2_scan_window;

// The AVX2 kernel when this build has one and the CPU runs AVX2; else null.
ScanKernel avx2_scan_kernel();

// The kernel find_last_block uses: the AVX2 one where there is one, else the
// portable one. Chosen once.
ScanKernel chosen_scan_kernel();

// find_last_block through the given kernel: the same positions and the same
// edge cases (block_scan.hpp).
ScanPosition find_last_block_with(ScanKernel kernel, std::string_view image, std::string_view block);

// What both kernels share. A kernel compares the block where its first and
// last bytes match; once those comparisons have cost more than this for the
// start positions passed, the data is repetitive and the rest goes to the
// two-way search, which is linear in all cases.
constexpr bool scan_comparisons_too_costly(std::ptrdiff_t compared, std::ptrdiff_t positions_passed,
                                           std::ptrdiff_t m) {
    return compared > 2 * positions_passed + m + 256;
}

// The last occurrence of block (m >= 1 bytes) in image[0, n) by the two-way
// search (Crochemore-Perrin) on the reversed strings, or -1.
std::ptrdiff_t two_way_last(const unsigned char* image, std::ptrdiff_t n, const unsigned char* block,
                            std::ptrdiff_t m);
