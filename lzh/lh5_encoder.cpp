#include "lzh/lh5_encoder.hpp"

#include <vector>

#include "lzh/bit_writer.hpp"
#include "lzh/lh5_block_code.hpp"
#include "lzh/lh5_block_split.hpp"
#include "lzh/lh5_parse.hpp"
#include "lzh/match_finder.hpp"

namespace lzh {

namespace {

constexpr unsigned chain_limit = 4096;
constexpr int whole_passes = 4;
constexpr int block_passes = 3;

ByteString write_stream(const std::vector<Token>& tokens, const std::vector<std::size_t>& starts) {
    BitWriter out;
    for (std::size_t b = 0; b < starts.size(); ++b) {
        std::size_t end = b + 1 < starts.size() ? starts[b + 1] : tokens.size();
        write_block(out, make_block_code(count_tokens(tokens, starts[b], end)), tokens.data() + starts[b], end - starts[b]);
    }
    return finish_bits(out);
}

}  // namespace

ByteString encode_lh5(std::string_view data) {
    if (data.empty()) return {};
    const MatchList matches = find_matches(data, chain_limit);

    // First settle one model for the whole input, then let each block have its own.
    std::vector<CostModel> models{starting_model()};
    std::vector<std::size_t> region_starts{0};
    std::vector<Token> tokens = cheapest_parse(data, matches, models, region_starts);
    for (int pass = 1; pass < whole_passes; ++pass) {
        models = {model_of(make_block_code(count_tokens(tokens, 0, tokens.size())))};
        tokens = cheapest_parse(data, matches, models, region_starts);
    }

    ByteString best;
    for (int pass = 0; pass < block_passes; ++pass) {
        std::vector<std::size_t> starts = split_blocks(tokens);
        ByteString stream = write_stream(tokens, starts);
        if (best.empty() || stream.size() < best.size()) best = stream;
        if (pass + 1 == block_passes) break;
        models.clear();
        region_starts.clear();
        std::size_t position = 0;
        std::size_t t = 0;
        for (std::size_t b = 0; b < starts.size(); ++b) {
            std::size_t end = b + 1 < starts.size() ? starts[b + 1] : tokens.size();
            models.push_back(model_of(make_block_code(count_tokens(tokens, starts[b], end))));
            region_starts.push_back(position);
            for (; t < end; ++t) position += token_length(tokens[t]);
        }
        tokens = cheapest_parse(data, matches, models, region_starts);
    }
    return best;
}

}  // namespace lzh
