#include "lzh/lh5_parse.hpp"

#include <algorithm>
#include <limits>

namespace lzh {

namespace {

// A match is tried at every length below this, a longer one only at its
// full length: the lengths between are reached from the positions after
// too, by the same match's rest, and long matches are mostly runs of one
// byte, where every length would be tried again at each position.
constexpr unsigned every_length_below = 8;

}  // namespace

void longest_match_parse(std::string_view text, const MatchList& matches, std::vector<Token>& tokens) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    tokens.clear();
    // Room for the most tokens there can be: growing would copy them into
    // fresh pages; room never written costs nothing.
    tokens.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::uint32_t first = matches.first[i], end = matches.first[i + 1];
        if (first == end) {
            tokens.push_back(literal_token(data[i]));
            ++i;
        } else {
            const Match longest = matches.matches[end - 1];
            tokens.push_back(match_token(longest.length, longest.distance));
            i += longest.length;
        }
    }
}

CostModel model_of(const BlockCode& code) {
    CostModel model;
    auto fill = [](auto& costs, const auto& lengths, int single) {
        unsigned longest = 0;
        for (std::uint8_t length : lengths) longest = std::max<unsigned>(longest, length);
        const std::uint32_t unused = (std::min(longest, 15u) + 2) * cost_scale;
        for (std::size_t s = 0; s < costs.size(); ++s)
            costs[s] = static_cast<int>(s) == single ? 0 : lengths[s] ? lengths[s] * cost_scale : unused;
    };
    fill(model.symbol, code.symbol_lengths, code.single_symbol);
    fill(model.distance, code.distance_lengths, code.single_distance);
    for (unsigned kind = 0; kind < distance_kinds; ++kind) model.distance[kind] += distance_extra_bits(kind) * cost_scale;
    return model;
}

void cheapest_parse(std::string_view text, const MatchList& matches, const std::vector<CostModel>& models,
                    const std::vector<std::size_t>& region_starts, std::vector<Token>& tokens) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // The cheapest way found to reach each position: its price and the last token's length and distance.
    struct Arrival {
        std::uint32_t price;
        std::uint16_t length;
        std::uint16_t distance;
    };
    // (Kept from call to call: fresh pages would cost more than the parse.)
    static thread_local std::vector<Arrival> best;
    best.assign(size + 1, Arrival{std::numeric_limits<std::uint32_t>::max(), 0, 0});
    best[0].price = 0;
    std::size_t region = 0;
    std::size_t next_region = region_starts.size() > 1 ? region_starts[1] : size;
    const Match* const match_at = matches.matches.data();
    const std::uint32_t* const first = matches.first.data();
    for (std::size_t i = 0; i < size; ++i) {
        if (i == next_region) {
            ++region;
            next_region = region + 1 < region_starts.size() ? region_starts[region + 1] : size;
        }
        const CostModel& model = models[region];
        Arrival* const reach = best.data() + i;
        const std::uint32_t here = reach[0].price;
        const std::uint32_t literal = here + model.symbol[data[i]];
        if (literal < reach[1].price) reach[1] = {literal, 1, 0};
        unsigned shorter = min_match - 1;
        const std::uint32_t* const length_cost = model.symbol.data() + first_length_symbol - min_match;
        for (std::uint32_t m = first[i]; m < first[i + 1]; ++m) {
            const Match match = match_at[m];
            const std::uint32_t base = here + model.distance[distance_class(match.distance)];
            // (Inside a run of one byte, the longest match one byte back:
            // the run is crossed in such steps, and ended from outside it.)
            const bool in_run = match.length == max_match && match.distance == 0;
            const unsigned every_up_to =
                in_run ? shorter : match.length < every_length_below ? match.length : every_length_below - 1;
            for (unsigned length = shorter + 1; length <= every_up_to; ++length) {
                const std::uint32_t cost = base + length_cost[length];
                if (cost < reach[length].price)
                    reach[length] = {cost, static_cast<std::uint16_t>(length), match.distance};
            }
            if (match.length > every_up_to) {
                const std::uint32_t cost = base + length_cost[match.length];
                if (cost < reach[match.length].price) reach[match.length] = {cost, match.length, match.distance};
            }
            shorter = match.length;
        }
    }
    // Back from the end once (each step waits on the one before), then turned round.
    tokens.clear();
    tokens.reserve(size);
    for (std::size_t at = size; at > 0; at -= best[at].length)
        tokens.push_back(best[at].length == 1 ? literal_token(data[at - 1]) : match_token(best[at].length, best[at].distance));
    std::reverse(tokens.begin(), tokens.end());
}

}  // namespace lzh
