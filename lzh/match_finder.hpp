#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lzh {

struct Match {
    std::uint16_t length;
    std::uint16_t distance;  // bytes back minus one
};

// For every position, the matches worth considering there: each longer
// than the one before, each at the nearest distance that reaches its length.
struct MatchList {
    std::vector<std::uint32_t> first;  // matches of position i: [first[i], first[i + 1])
    std::vector<Match> matches;
};

// The matches of every position of data, into `list` (its storage is used
// again), from binary trees over the strings of the 8 KiB window, one per
// hash of their first 3 bytes; depth_limit bounds the nodes visited per
// position. The trees' storage is kept per thread for the next call.
void find_matches(std::string_view data, unsigned depth_limit, MatchList& list);

inline MatchList find_matches(std::string_view data, unsigned depth_limit) {
    MatchList list;
    find_matches(data, depth_limit, list);
    return list;
}

}  // namespace lzh
