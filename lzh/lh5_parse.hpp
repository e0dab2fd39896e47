#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "lzh/lh5_block_code.hpp"
#include "lzh/lh5_tokens.hpp"
#include "lzh/match_finder.hpp"

namespace lzh {

// What each symbol and distance class costs, in 1/16 bit; distance costs
// include their extra bits.
struct CostModel {
    std::array<std::uint32_t, symbol_kinds> symbol{};
    std::array<std::uint32_t, distance_kinds> distance{};
};

constexpr std::uint32_t cost_scale = 16;

// The longest match wherever one starts, else a literal: statistics to
// start from, before any model exists.
void longest_match_parse(std::string_view data, const MatchList& matches, std::vector<Token>& tokens);

// The model of a block code; unused symbols cost a little more than the
// longest code, so that a parse only turns to them for a clear gain.
CostModel model_of(const BlockCode& code);

// The cheapest token sequence under the models, into tokens; region r,
// which starts at input position region_starts[r], is priced by models[r].
void cheapest_parse(std::string_view data, const MatchList& matches, const std::vector<CostModel>& models,
                    const std::vector<std::size_t>& region_starts, std::vector<Token>& tokens);

}  // namespace lzh
