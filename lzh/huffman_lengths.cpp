#include "lzh/huffman_lengths.hpp"

#include <algorithm>

namespace lzh {

namespace {

// Plain Huffman depths. Leaves sorted by weight and joined trees come out
// in weight order too, so the two lightest are always at the queue fronts.
std::vector<unsigned> unlimited_depths(const std::vector<std::uint32_t>& counts, const std::vector<unsigned>& used) {
    const std::size_t leaves = used.size();
    std::vector<std::size_t> order(leaves);
    for (std::size_t i = 0; i < leaves; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return counts[used[a]] < counts[used[b]]; });
    std::vector<std::uint64_t> weight(2 * leaves);
    std::vector<std::size_t> parent(2 * leaves, 0);
    for (std::size_t i = 0; i < leaves; ++i) weight[i] = counts[used[order[i]]];
    std::size_t next_leaf = 0;
    std::size_t next_joined = leaves;
    std::size_t made = leaves;
    auto take_lightest = [&]() {
        if (next_leaf < leaves && (next_joined == made || weight[next_leaf] <= weight[next_joined]))
            return next_leaf++;
        return next_joined++;
    };
    while (made < 2 * leaves - 1) {
        std::size_t a = take_lightest();
        std::size_t b = take_lightest();
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = made;
        ++made;
    }
    std::vector<unsigned> node_depth(made, 0);
    for (std::size_t node = made - 1; node-- > 0;) node_depth[node] = node_depth[parent[node]] + 1;
    std::vector<unsigned> depth(leaves);
    for (std::size_t i = 0; i < leaves; ++i) depth[order[i]] = node_depth[i];
    return depth;
}

}  // namespace

std::vector<std::uint8_t> huffman_lengths(const std::vector<std::uint32_t>& counts, unsigned max_length) {
    std::vector<std::uint8_t> lengths(counts.size(), 0);
    std::vector<unsigned> used;
    for (unsigned s = 0; s < counts.size(); ++s)
        if (counts[s] > 0) used.push_back(s);
    if (used.empty()) return lengths;
    if (used.size() == 1) {
        lengths[used[0]] = 1;
        return lengths;
    }
    std::vector<unsigned> depth = unlimited_depths(counts, used);

    // Too deep: clamp, then pay the Kraft debt by lengthening the rarest
    // symbols that still have room, and spend any slack on the commonest.
    const std::uint64_t full = std::uint64_t{1} << max_length;
    std::uint64_t kraft = 0;
    for (unsigned& d : depth) {
        d = std::min(d, max_length);
        kraft += full >> d;
    }
    if (kraft > full) {
        std::vector<std::size_t> by_rarity(used.size());
        for (std::size_t i = 0; i < used.size(); ++i) by_rarity[i] = i;
        std::stable_sort(by_rarity.begin(), by_rarity.end(),
                         [&](std::size_t a, std::size_t b) { return counts[used[a]] < counts[used[b]]; });
        while (kraft > full) {
            // The rarest symbol with the longest length below the limit.
            std::size_t pick = used.size();
            for (std::size_t i : by_rarity)
                if (depth[i] < max_length && (pick == used.size() || depth[i] > depth[pick])) pick = i;
            kraft -= full >> (depth[pick] + 1);
            ++depth[pick];
        }
        for (auto it = by_rarity.rbegin(); it != by_rarity.rend(); ++it)
            while (depth[*it] > 1 && kraft + (full >> depth[*it]) <= full) {
                kraft += full >> depth[*it];
                --depth[*it];
            }
    }
    for (std::size_t i = 0; i < used.size(); ++i) lengths[used[i]] = static_cast<std::uint8_t>(depth[i]);
    return lengths;
}

}  // namespace lzh
