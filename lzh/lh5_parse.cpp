#include "lzh/lh5_parse.hpp"

#include <algorithm>
#include <limits>

namespace lzh {

CostModel starting_model() {
    CostModel model;
    for (unsigned s = 0; s < 256; ++s) model.symbol[s] = 8 * cost_scale + cost_scale / 2;
    for (unsigned length = min_match; length <= max_match; ++length) {
        unsigned size_bits = 0;
        while ((length - 2) >> size_bits) ++size_bits;
        model.symbol[first_length_symbol + length - min_match] = (4 + size_bits) * cost_scale;
    }
    for (unsigned kind = 0; kind < distance_kinds; ++kind)
        model.distance[kind] = (4 + distance_extra_bits(kind)) * cost_scale;
    return model;
}

CostModel model_of(const BlockCode& code) {
    CostModel model;
    auto fill = [](auto& costs, const std::vector<std::uint8_t>& lengths, int single) {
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

std::vector<Token> cheapest_parse(std::string_view text, const MatchList& matches,
                                  const std::vector<CostModel>& models,
                                  const std::vector<std::size_t>& region_starts) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    constexpr std::uint64_t unreached = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> price(size + 1, unreached);
    std::vector<Token> arrival(size + 1, Token{0, 0});
    price[0] = 0;
    std::size_t region = 0;
    for (std::size_t i = 0; i < size; ++i) {
        while (region + 1 < region_starts.size() && region_starts[region + 1] <= i) ++region;
        const CostModel& model = models[region];
        const std::uint64_t here = price[i];
        std::uint64_t literal = here + model.symbol[data[i]];
        if (literal < price[i + 1]) {
            price[i + 1] = literal;
            arrival[i + 1] = literal_token(data[i]);
        }
        unsigned shorter = min_match - 1;
        for (std::uint32_t m = matches.first[i]; m < matches.first[i + 1]; ++m) {
            const Match match = matches.matches[m];
            const std::uint64_t base = here + model.distance[distance_class(match.distance)];
            for (unsigned length = shorter + 1; length <= match.length; ++length) {
                std::uint64_t cost = base + model.symbol[first_length_symbol + length - min_match];
                if (cost < price[i + length]) {
                    price[i + length] = cost;
                    arrival[i + length] = match_token(length, match.distance);
                }
            }
            shorter = match.length;
        }
    }
    std::vector<Token> tokens;
    for (std::size_t at = size; at > 0; at -= token_length(arrival[at])) tokens.push_back(arrival[at]);
    std::reverse(tokens.begin(), tokens.end());
    return tokens;
}

}  // namespace lzh
