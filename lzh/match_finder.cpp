#include "lzh/match_finder.hpp"

#include <bit>
#include <cstring>
#include <utility>

#include "lzh/lh5_format.hpp"

namespace lzh {

namespace {

constexpr unsigned hash_bits = 16;
// Tree nodes are kept for twice the window (a power of two, so a node's
// slot is its position masked); nodes farther back than the window are
// cut off when the walk reaches them.
constexpr std::size_t node_slots = 2 * window_size;
constexpr std::uint32_t none = 0xFFFFFFFF;

// The hash of 3 bytes, given as one number.
unsigned hash3(std::uint32_t three) { return (three * 2654435761u) >> (32 - hash_bits); }

// The positions inside runs of one byte (the byte before them and the
// max_match from them all the same), as [begin, end) pieces in order. The
// scan takes 8 bytes at a time: such a run holds whole words of one byte.
std::vector<std::pair<std::size_t, std::size_t>> run_insides(const unsigned char* data, std::size_t size) {
    std::vector<std::pair<std::size_t, std::size_t>> insides;
    std::size_t at = 0;
    while (at + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, data + at, 8);
        if (word != data[at] * std::uint64_t{0x0101010101010101}) {
            at += 8;
            continue;
        }
        std::size_t begin = at, end = at + 8;
        while (begin > 0 && data[begin - 1] == data[at]) --begin;
        while (end < size && data[end] == data[at]) ++end;
        // Inside: i - 1 >= begin and i + max_match <= end.
        if (end - begin > max_match) insides.emplace_back(begin + 1, end - max_match + 1);
        at = end;
    }
    return insides;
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
void find_matches(std::string_view text, unsigned depth_limit, MatchList& list) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // (Kept from call to call: fresh pages would cost more than the search.)
    static thread_local std::vector<std::uint32_t> head, below;
    head.assign(std::size_t{1} << hash_bits, none);
    // The smaller and the larger subtree of each slot's node, side by side;
    // both are set when the node goes in, before any read.
    below.resize(2 * node_slots);
    list.first.resize(size + 1);
    list.matches.clear();
    list.matches.reserve(size);
    // Plain pointers, taken once: a push_back may call the allocator, after
    // which the vectors' own pointers would be loaded again at every step.
    std::uint32_t* const heads = head.data();
    std::uint32_t* const nodes = below.data();
    std::uint32_t* const first = list.first.data();
    auto smaller_of = [nodes](std::size_t position) -> std::uint32_t& { return nodes[2 * (position & (node_slots - 1))]; };
    auto larger_of = [nodes](std::size_t position) -> std::uint32_t& { return nodes[2 * (position & (node_slots - 1)) + 1]; };
    const std::vector<std::pair<std::size_t, std::size_t>> insides = run_insides(data, size);
    std::size_t next_inside = 0;
    const std::size_t no_run = size;  // (no position is at or above it)
    std::size_t run_begin = insides.empty() ? no_run : insides[0].first;
    // The 3 bytes at i + 1, for the next hash.
    std::uint32_t three = size >= min_match + 1 ? std::uint32_t{data[1]} << 16 | std::uint32_t{data[2]} << 8 | data[3] : 0;
    unsigned next_hash = size >= min_match ? hash3(std::uint32_t{data[0]} << 16 | std::uint32_t{data[1]} << 8 | data[2]) : 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (i == run_begin) {
            // Inside a run: i's string and i - 1's (the newest node) are the
            // same byte max_match times, so i takes its place, the longest
            // match one byte back.
            const unsigned hash = next_hash;
            const std::size_t end = insides[next_inside].second;
            for (; i < end; ++i) {
                first[i] = static_cast<std::uint32_t>(list.matches.size());
                smaller_of(i) = smaller_of(i - 1);
                larger_of(i) = larger_of(i - 1);
                list.matches.push_back({static_cast<std::uint16_t>(max_match), 0});
            }
            heads[hash] = static_cast<std::uint32_t>(i - 1);
            ++next_inside;
            run_begin = next_inside < insides.size() ? insides[next_inside].first : no_run;
            // On at i, whose 3 bytes are still the run's (i + max_match - 1 < size).
            three = std::uint32_t{data[i + 1]} << 16 | std::uint32_t{data[i + 2]} << 8 | data[i + 3];
            --i;
            continue;
        }
        first[i] = static_cast<std::uint32_t>(list.matches.size());
        if (i + min_match > size) continue;
        const unsigned hash = next_hash;
        if (i + min_match < size) {
            next_hash = hash3(three);
            __builtin_prefetch(&heads[next_hash]);
            if (i + min_match + 1 < size) three = (three << 8 | data[i + min_match + 1]) & 0xFFFFFF;
        }
        const std::size_t limit = size - i < max_match ? size - i : max_match;
        const unsigned char* const current = data + i;
        std::uint32_t candidate = heads[hash];
        heads[hash] = static_cast<std::uint32_t>(i);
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
    first[size] = static_cast<std::uint32_t>(list.matches.size());
}

}  // namespace lzh
