#include "lzh/match_finder.hpp"

#include <bit>
#include <cstring>

#include "lzh/lh5_format.hpp"

namespace lzh {

namespace {

constexpr unsigned hash_bits = 16;
// Tree nodes are kept for twice the window (a power of two, so a node's
// slot is its position masked); nodes farther back than the window are
// cut off when the walk reaches them.
constexpr std::size_t node_slots = 2 * window_size;
constexpr std::uint32_t none = 0xFFFFFFFF;

unsigned hash3(const unsigned char* at) {
    std::uint32_t value = (std::uint32_t{at[0]} << 16) | (std::uint32_t{at[1]} << 8) | at[2];
    return (value * 2654435761u) >> (32 - hash_bits);
}

// How far the bytes at a and b agree, from `from` (known to agree) up to limit.
std::size_t common_length(const unsigned char* a, const unsigned char* b, std::size_t from, std::size_t limit) {
    std::size_t length = from;
    while (length + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        if (x != y) {
            const std::uint64_t differ = x ^ y;
            if constexpr (std::endian::native == std::endian::little)
                return length + static_cast<std::size_t>(std::countr_zero(differ)) / 8;
            else
                return length + static_cast<std::size_t>(std::countl_zero(differ)) / 8;
        }
        length += 8;
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

}  // namespace

// A binary tree per hash bucket, as in LZMA's bt finders: the strings that
// start at earlier positions, ordered by their bytes (up to the longest
// match), each node newer than the nodes below it. Inserting position i
// walks from the newest node down towards where i's string sorts, and that
// path holds, for every length, the nearest position that matches i for
// that long: the walk reports each longer match as it meets it. Position i
// then becomes the root, the nodes of the path split to its two sides.
MatchList find_matches(std::string_view text, unsigned depth_limit) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::vector<std::uint32_t> head(std::size_t{1} << hash_bits, none);
    // The smaller and the larger subtree of each slot's node, side by side.
    std::vector<std::uint32_t> below(2 * node_slots);
    auto smaller_of = [&](std::size_t position) -> std::uint32_t& { return below[2 * (position & (node_slots - 1))]; };
    auto larger_of = [&](std::size_t position) -> std::uint32_t& { return below[2 * (position & (node_slots - 1)) + 1]; };
    MatchList list;
    list.first.resize(size + 1);
    list.matches.reserve(size);
    std::size_t run_end = 0;  // where the run of equal bytes that holds i - 1 ends
    for (std::size_t i = 0; i < size; ++i) {
        list.first[i] = static_cast<std::uint32_t>(list.matches.size());
        if (i + min_match > size) continue;
        const unsigned hash = hash3(data + i);
        if (i + min_match < size) __builtin_prefetch(&head[hash3(data + i + 1)]);
        if (i > 0 && i + max_match <= size) {
            if (run_end < i) {
                run_end = i;
                while (run_end < size && data[run_end] == data[i - 1]) ++run_end;
            }
            if (run_end >= i + max_match) {
                // Inside a run: i's string and i - 1's (the newest node) are
                // the same byte max_match times, so i takes its place, the
                // longest match one byte back.
                smaller_of(i) = smaller_of(i - 1);
                larger_of(i) = larger_of(i - 1);
                head[hash] = static_cast<std::uint32_t>(i);
                list.matches.push_back({static_cast<std::uint16_t>(max_match), 0});
                continue;
            }
        }
        const std::size_t limit = size - i < max_match ? size - i : max_match;
        const unsigned char* const current = data + i;
        std::uint32_t candidate = head[hash];
        head[hash] = static_cast<std::uint32_t>(i);
        // Where the next node smaller (larger) than i's string is to be hung.
        std::uint32_t* smaller = &smaller_of(i);
        std::uint32_t* larger = &larger_of(i);
        // How many bytes every node below smaller (larger) shares with i's string.
        std::size_t smaller_shared = 0;
        std::size_t larger_shared = 0;
        std::size_t best = min_match - 1;
        unsigned steps = depth_limit;
        for (;;) {
            // none is asked for by name: with a 32-bit size_t, i - none wraps
            // to i + 1, which looks like a position inside the window.
            if (candidate == none || i - std::size_t{candidate} > window_size || steps-- == 0) {
                *smaller = *larger = none;
                break;
            }
            const unsigned char* const earlier = data + candidate;
            const std::size_t length =
                common_length(earlier, current, smaller_shared < larger_shared ? smaller_shared : larger_shared, limit);
            if (length > best) {
                best = length;
                list.matches.push_back(
                    {static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(i - candidate - 1)});
                if (length == limit) {
                    // The same string as far as it can be compared: i takes the node's place.
                    *smaller = smaller_of(candidate);
                    *larger = larger_of(candidate);
                    break;
                }
            }
            if (length < limit && earlier[length] < current[length]) {
                *smaller = candidate;
                smaller = &larger_of(candidate);
                candidate = *smaller;
                smaller_shared = length;
            } else {
                *larger = candidate;
                larger = &smaller_of(candidate);
                candidate = *larger;
                larger_shared = length;
            }
        }
    }
    list.first[size] = static_cast<std::uint32_t>(list.matches.size());
    return list;
}

}  // namespace lzh
