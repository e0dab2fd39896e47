#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "korvane/fixes/block_scan_kernels.hpp"

// The AVX2 kernel, built for x86 only (korvane/CMakeLists.txt picks this file
// or block_scan_no_avx2.cpp by processor) and run only where the CPU reports
// AVX2: only the functions marked for AVX2 here use it, the rest of the
// program stays at the build's baseline.
//
// The same scan as the portable kernel: start positions from the last one
// down, a probe of the block's first and last bytes, the block compared where
// both match, the two-way search once those comparisons cost too much. The
// probe takes 32 start positions per compare (a window) and four windows per
// test (a group); a group that passes is taken apart window by window, and a
// window's candidates from its highest position down.
//
// The stack: every load is unaligned (loadu, or a compare that reads memory,
// which needs no alignment), and the function that holds vectors calls no
// other, so no vector is kept on the stack across a call. A 32-byte aligned
// stack slot is what a 32-bit Windows stack (4-byte aligned) would not give.

namespace {

using Index = std::ptrdiff_t;
constexpr Index none = -1;
constexpr Index window = avx2_scan_window;
constexpr Index group = avx2_scan_group;

// 0xFF in each byte lane whose start position has both the block's first
// byte (under heads) and its last (under tails).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i probe(const unsigned char* heads,
                                                                 const unsigned char* tails, __m256i first,
                                                                 __m256i last) {
    const __m256i head_matches =
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(heads)), first);
    const __m256i tail_matches =
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(tails)), last);
    return _mm256_and_si256(head_matches, tail_matches);
}

// The probe of one window as a bit mask: bit k for the window's k-th position.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t window_candidates(const unsigned char* heads,
                                                                                   const unsigned char* tails,
                                                                                   __m256i first, __m256i last) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(probe(heads, tails, first, last)));
}

// The lanes from `from` (0 to 32) up.
constexpr std::uint32_t lanes_from(Index from) {
    return static_cast<std::uint32_t>(~((std::uint64_t{1} << from) - 1));
}

// How many bytes from the start a and b have in common, up to length.
[[gnu::target("avx2"), gnu::always_inline]] inline Index common_prefix(const unsigned char* a,
                                                                       const unsigned char* b, Index length) {
    Index i = 0;
    for (; i + window <= length; i += window) {
        const __m256i equal = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)),
                                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)));
        const auto differ = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(equal));
        if (differ != 0) return i + std::countr_zero(differ);
    }
    while (i < length && a[i] == b[i]) ++i;
    return i;
}

struct Scan {
    const unsigned char* image;
    const unsigned char* block;
    Index m;
    Index top;  // the last start position
    Index compared = 0;
};

// Where the probing stopped.
struct Verdict {
    enum { undecided, answered, repetitive } what;
    // answered: the last occurrence, or none. repetitive: the probe passes so
    // often that the two-way search is to take the start positions below this.
    Index start;
};

// The candidates of the window from base (bit k: start position base + k),
// from the highest down.
[[gnu::target("avx2"), gnu::always_inline]] inline Verdict check_candidates(Scan& scan, Index base,
                                                                            std::uint32_t candidates) {
    while (candidates != 0) {
        const int lane = 31 - std::countl_zero(candidates);
        candidates &= ~(std::uint32_t{1} << lane);
        const Index s = base + lane;
        if (scan.m <= 2) return {Verdict::answered, s};  // the probe has compared the whole block
        const Index inner = scan.m - 2;
        const Index matched = common_prefix(scan.block + 1, scan.image + s + 1, inner);
        if (matched == inner) return {Verdict::answered, s};
        // As in the portable kernel: comparing may cost twice the positions
        // passed, plus one block and a little.
        scan.compared += 1 + matched;
        if (scan_comparisons_too_costly(scan.compared, scan.top - s, scan.m)) return {Verdict::repetitive, s};
    }
    return {Verdict::undecided, none};
}

// The probing, for at least one window of start positions (top >= 31). It
// calls no function.
[[gnu::target("avx2")]] Verdict probe_windows(const unsigned char* image, const unsigned char* block, Index m,
                                              Index top) {
    Scan scan{image, block, m, top};
    const __m256i first = _mm256_set1_epi8(static_cast<char>(block[0]));
    const __m256i last = _mm256_set1_epi8(static_cast<char>(block[m - 1]));
    const unsigned char* tails = image + (m - 1);  // tails[s]: the byte under the block's last
    Index end = top + 1;                           // start positions [0, end) are left

    // The top window takes the positions from aligned_end up, aligned_end
    // being the highest whose byte lies on a 32-byte boundary. Below it the
    // loads under the block's first byte never straddle a cache line (those
    // under its last byte do every other time, which is what the probe costs).
    const Index aligned_end = end - static_cast<Index>(reinterpret_cast<std::uintptr_t>(image + end) % window);
    const Index top_base = end - window;
    const std::uint32_t top_candidates =
        window_candidates(image + top_base, tails + top_base, first, last) & lanes_from(aligned_end - top_base);
    if (const Verdict verdict = check_candidates(scan, top_base, top_candidates); verdict.what != Verdict::undecided)
        return verdict;
    end = aligned_end;

    for (;;) {
        // Whole groups without a candidate, one test per 128 positions.
        while (end >= group) {
            const Index base = end - group;
            const __m256i any = _mm256_or_si256(
                _mm256_or_si256(probe(image + base, tails + base, first, last),
                                probe(image + base + window, tails + base + window, first, last)),
                _mm256_or_si256(probe(image + base + 2 * window, tails + base + 2 * window, first, last),
                                probe(image + base + 3 * window, tails + base + 3 * window, first, last)));
            if (!_mm256_testz_si256(any, any)) break;
            end = base;
        }
        if (end <= 0) return {Verdict::answered, none};
        // The top window of a group that passed, or of the positions below
        // the last whole group. The lowest window is [0, 32) with the
        // positions from end up masked off (top >= 31 makes it whole).
        const Index base = end >= window ? end - window : 0;
        std::uint32_t candidates = window_candidates(image + base, tails + base, first, last);
        if (end < window) candidates &= ~lanes_from(end);
        if (const Verdict verdict = check_candidates(scan, base, candidates); verdict.what != Verdict::undecided)
            return verdict;
        end = base;
    }
}

Index avx2_kernel(const unsigned char* image, Index n, const unsigned char* block, Index m) {
    const Index top = n - m;
    // Fewer start positions than one window: nothing to gain.
    if (top + 1 < window) return portable_scan_kernel(image, n, block, m);
    const Verdict verdict = probe_windows(image, block, m, top);
    if (verdict.what == Verdict::answered) return verdict.start;
    return verdict.start == 0 ? none : two_way_last(image, verdict.start - 1 + m, block, m);
}

}  // namespace

ScanKernel avx2_scan_kernel() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? avx2_kernel : nullptr;
}
