#include "lzh/huffman_lengths.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace lzh {

namespace {

using Symbols = std::array<std::uint32_t, most_huffman_symbols>;

// symbols[0 .. n) (ascending) by count, equal counts kept in symbol order.
// Few: insertion sort; more: a radix sort on the count's bytes, as many
// passes as the largest count needs.
const std::uint32_t* sort_by_count(const std::uint32_t* counts, std::uint32_t* symbols, std::size_t n,
                                   std::uint32_t largest, std::uint32_t* scratch) {
    if (n <= 32) {
        for (std::size_t i = 1; i < n; ++i) {
            const std::uint32_t symbol = symbols[i];
            const std::uint32_t count = counts[symbol];
            std::size_t j = i;
            for (; j > 0 && counts[symbols[j - 1]] > count; --j) symbols[j] = symbols[j - 1];
            symbols[j] = symbol;
        }
        return symbols;
    }
    // The histograms of every byte the counts use, in one read.
    const unsigned passes = largest >> 24 ? 4 : largest >> 16 ? 3 : largest >> 8 ? 2 : 1;
    std::array<std::array<std::uint32_t, 256>, 4> start{};
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t count = counts[symbols[i]];
        for (unsigned pass = 0; pass < passes; ++pass) ++start[pass][(count >> (8 * pass)) & 0xFF];
    }
    std::uint32_t* from = symbols;
    std::uint32_t* to = scratch;
    for (unsigned pass = 0; pass < passes; ++pass) {
        std::uint32_t sum = 0;
        for (std::uint32_t& bucket : start[pass]) {
            const std::uint32_t here = bucket;
            bucket = sum;
            sum += here;
        }
        const unsigned shift = 8 * pass;
        for (std::size_t i = 0; i < n; ++i) to[start[pass][(counts[from[i]] >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    return from;
}

}  // namespace

HuffmanSummary huffman_lengths(const std::uint32_t* counts, std::size_t kinds, unsigned max_length,
                               std::uint8_t* lengths) {
    HuffmanSummary summary;
    std::fill(lengths, lengths + kinds, std::uint8_t{0});
    Symbols used, scratch;
    std::size_t leaves = 0;
    std::uint32_t largest = 0;
    for (std::size_t s = 0; s < kinds; ++s) {
        used[leaves] = static_cast<std::uint32_t>(s);
        leaves += counts[s] > 0;
        largest = std::max(largest, counts[s]);
    }
    summary.used = leaves;
    if (leaves == 0) return summary;
    if (leaves == 1) {
        summary.lone = static_cast<int>(used[0]);
        summary.bits = counts[used[0]];
        lengths[used[0]] = 1;
        return summary;
    }
    const std::uint32_t* order = sort_by_count(counts, used.data(), leaves, largest, scratch.data());

    // Plain Huffman with two queues, the leaves by weight and the joined
    // trees (which come out in weight order): the two lightest are always
    // at their fronts. An endless weight closes each queue.
    constexpr std::uint64_t endless = std::numeric_limits<std::uint64_t>::max();
    std::array<std::uint64_t, most_huffman_symbols + 1> leaf_weight, joined_weight;
    // Of leaf i at i, of joined tree j at leaves + j.
    std::array<std::uint16_t, 2 * most_huffman_symbols> parent;
    for (std::size_t i = 0; i < leaves; ++i) leaf_weight[i] = counts[order[i]];
    leaf_weight[leaves] = endless;
    std::size_t next_leaf = 0;
    std::size_t next_joined = 0;
    const std::size_t joins = leaves - 1;
    for (std::size_t made = 0; made < joins; ++made) {
        joined_weight[made] = endless;
        std::uint64_t sum = 0;
        for (int take = 0; take < 2; ++take) {
            // Without branches: which queue's front is lighter is anyone's guess.
            const std::uint64_t leaf_front = leaf_weight[next_leaf];
            const std::uint64_t joined_front = joined_weight[next_joined];
            const std::size_t leaf = leaf_front <= joined_front;
            const std::uint64_t mask = 0 - static_cast<std::uint64_t>(leaf);
            sum += (leaf_front & mask) | (joined_front & ~mask);
            const std::size_t joined_node = leaves + next_joined;
            parent[joined_node + ((next_leaf - joined_node) & mask)] = static_cast<std::uint16_t>(made);
            next_leaf += leaf;
            next_joined += 1 - leaf;
        }
        joined_weight[made] = sum;
    }
    // Depths from the root (the last tree joined) down; how many leaves at each.
    std::array<std::uint16_t, most_huffman_symbols> joined_depth;
    joined_depth[joins - 1] = 0;
    for (std::size_t node = joins - 1; node-- > 0;)
        joined_depth[node] = static_cast<std::uint16_t>(joined_depth[parent[leaves + node]] + 1);
    std::array<std::uint32_t, 128> at_depth{};  // no deeper: weights sum to below 2^42
    std::size_t deepest = 0;
    for (std::size_t i = 0; i < leaves; ++i) {
        const std::size_t depth = joined_depth[parent[i]] + 1u;
        ++at_depth[depth];
        deepest = std::max(deepest, depth);
    }

    // Too deep (JPEG's way, annex K.3): two sibling leaves at the bottom
    // go, one to their parent's place, the other beside the nearest leaf
    // at least two levels up, which becomes their new parent's other
    // child. The tree stays full, so the code stays complete.
    for (std::size_t d = deepest; d > max_length; --d) {
        while (at_depth[d] > 0) {
            std::size_t j = d - 2;
            while (at_depth[j] == 0) --j;
            at_depth[d] -= 2;
            at_depth[d - 1] += 1;
            at_depth[j + 1] += 2;
            at_depth[j] -= 1;
        }
    }
    // The rarest symbols get the longest codes.
    std::size_t next = 0;
    for (std::size_t d = std::min<std::size_t>(deepest, max_length); d >= 1; --d)
        for (std::uint32_t k = 0; k < at_depth[d]; ++k) {
            const std::uint32_t symbol = order[next++];
            lengths[symbol] = static_cast<std::uint8_t>(d);
            summary.bits += std::uint64_t{counts[symbol]} * d;
        }
    return summary;
}

std::vector<std::uint8_t> huffman_lengths(const std::vector<std::uint32_t>& counts, unsigned max_length) {
    std::vector<std::uint8_t> lengths(counts.size(), 0);
    huffman_lengths(counts.data(), counts.size(), max_length, lengths.data());
    return lengths;
}

}  // namespace lzh
