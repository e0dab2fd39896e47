#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "korvane/fixes/block_scan_kernels.hpp"

// The portable kernel walks start positions from the last one down and
// stops at the first match. A cheap probe of the block's first and last
// bytes skips most positions; when the data is so repetitive that the probe
// keeps passing and the comparisons behind it grow, the rest is left to a
// two-way search (Crochemore-Perrin) on the reversed strings, which is
// linear in all cases. Plain C++: it builds for every target, WebAssembly
// included.

namespace {

using Index = std::ptrdiff_t;
constexpr Index none = -1;

// A string read from its last byte towards its first.
struct Reversed {
    const unsigned char* end;
    unsigned char operator[](Index i) const { return end[-1 - i]; }
};

struct Factorization {
    Index critical;
    Index period;
};

// Start and period of the maximal suffix of x under one byte order.
template <class Order>
Factorization maximal_suffix(Reversed x, Index m, Order before) {
    Index start = -1, j = 0, k = 1, period = 1;
    while (j + k < m) {
        const unsigned char a = x[j + k];
        const unsigned char b = x[start + k];
        if (before(a, b)) {
            j += k;
            k = 1;
            period = j - start;
        } else if (a == b) {
            if (k != period) {
                ++k;
            } else {
                j += period;
                k = 1;
            }
        } else {
            start = j++;
            k = period = 1;
        }
    }
    return {start + 1, period};
}

// The later of the two maximal suffixes is a critical factorization.
Factorization critical_factorization(Reversed x, Index m) {
    const Factorization ascending = maximal_suffix(x, m, std::less<unsigned char>{});
    const Factorization descending = maximal_suffix(x, m, std::greater<unsigned char>{});
    return ascending.critical > descending.critical ? ascending : descending;
}

// Two-way search: the first occurrence of x (m bytes) in y (n bytes), or none.
// Each step either moves the window or advances the compared right half, so
// the search makes fewer than 2n comparisons and needs no table.
Index two_way_first(Reversed y, Index n, Reversed x, Index m) {
    const auto [critical, period] = critical_factorization(x, m);
    bool periodic = true;
    for (Index i = 0; i < critical && periodic; ++i) periodic = x[i] == x[i + period];

    if (periodic) {
        // The left half repeats with the period: after a full right-half
        // match, the bytes already matched need not be compared again.
        Index memory = 0;
        for (Index j = 0; j <= n - m;) {
            Index i = std::max(critical, memory);
            while (i < m && x[i] == y[i + j]) ++i;
            if (i < m) {
                j += i - critical + 1;
                memory = 0;
                continue;
            }
            i = critical - 1;
            while (i >= memory && x[i] == y[i + j]) --i;
            if (i < memory) return j;
            j += period;
            memory = m - period;
        }
        return none;
    }

    const Index shift = std::max(critical, m - critical) + 1;
    for (Index j = 0; j <= n - m;) {
        Index i = critical;
        while (i < m && x[i] == y[i + j]) ++i;
        if (i < m) {
            j += i - critical + 1;
            continue;
        }
        i = critical - 1;
        while (i >= 0 && x[i] == y[i + j]) --i;
        if (i < 0) return j;
        j += shift;
    }
    return none;
}

// Start positions are probed in groups of this many, 16 lanes at a time: the
// fixed counts let the compiler turn the probe into vector compares with one
// test per group. Large groups keep that test rare; a group that passes is
// walked position by position. The probe is plain arithmetic (a byte of
// difference is 0 only where both bytes match, and the lanes keep the
// smallest), which compiles to straight vector code.
constexpr Index lanes = 16;
constexpr Index probe_group = portable_scan_group;
static_assert(probe_group % lanes == 0);

bool group_has_candidate(const unsigned char* heads, const unsigned char* tails, unsigned char first,
                         unsigned char last) {
    unsigned char smallest[lanes];
    for (Index k = 0; k < lanes; ++k) smallest[k] = 0xFF;
    for (Index j = 0; j < probe_group; j += lanes)
        for (Index k = 0; k < lanes; ++k)
            smallest[k] = std::min(smallest[k],
                                   static_cast<unsigned char>((heads[j + k] ^ first) | (tails[j + k] ^ last)));
    // Some lane holds a 0 byte.
    std::uint64_t low, high;
    std::memcpy(&low, smallest, sizeof low);
    std::memcpy(&high, smallest + sizeof low, sizeof high);
    const auto zero_byte = [](std::uint64_t word) {
        return (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
    };
    return (zero_byte(low) | zero_byte(high)) != 0;
}

}  // namespace

Index portable_scan_kernel(const unsigned char* image, Index n, const unsigned char* block, Index m) {
    const unsigned char first = block[0];
    const unsigned char last = block[m - 1];
    const unsigned char* tails = image + (m - 1);  // tails[s]: the byte under the block's last
    const Index top = n - m;
    Index compared = 0;
    Index s = top;
    while (s >= 0) {
        while (s >= probe_group - 1 &&
               !group_has_candidate(image + s - (probe_group - 1), tails + s - (probe_group - 1), first, last))
            s -= probe_group;
        // One group, or the positions below the last whole one.
        const Index group_end = s >= probe_group - 1 ? s - probe_group : -1;
        for (; s > group_end; --s) {
            if (!(image[s] == first && tails[s] == last)) continue;
            if (m <= 2) return s;  // the probe has compared the whole block
            const unsigned char* inner_end = block + (m - 1);
            const unsigned char* mismatch = std::mismatch(block + 1, inner_end, image + s + 1).first;
            if (mismatch == inner_end) return s;
            // Comparing may cost twice the positions passed, plus one block and
            // a little; beyond that the data is repetitive and the linear search
            // takes over for the rest.
            compared += mismatch - block;
            if (scan_comparisons_too_costly(compared, top - s, m))
                return s == 0 ? none : two_way_last(image, s - 1 + m, block, m);
        }
    }
    return none;
}

Index two_way_last(const unsigned char* image, Index n, const unsigned char* block, Index m) {
    const Index first_reversed = two_way_first({image + n}, n, {block + m}, m);
    return first_reversed == none ? none : n - m - first_reversed;
}
