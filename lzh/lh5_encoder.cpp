#include "lzh/lh5_encoder.hpp"

#include <vector>

#include "lzh/bit_writer.hpp"
#include "lzh/lh5_block_code.hpp"
#include "lzh/lh5_block_split.hpp"
#include "lzh/lh5_parse.hpp"
#include "lzh/match_finder.hpp"

namespace lzh {

namespace {

// How many tree nodes the match finder visits per position at most.
constexpr unsigned search_depth = 16;

ByteString write_stream(const std::vector<Token>& tokens, const std::vector<std::size_t>& starts) {
    BitWriter out;
    out.bytes.reserve(tokens.size() * 2);
    for (std::size_t b = 0; b < starts.size(); ++b) {
        std::size_t end = b + 1 < starts.size() ? starts[b + 1] : tokens.size();
        write_block(out, make_block_code(count_tokens(tokens, starts[b], end)), tokens.data() + starts[b], end - starts[b]);
    }
    return finish_bits(out);
}

}  // namespace

ByteString encode_lh5(std::string_view data) {
    if (data.empty()) return {};
    const MatchList matches = find_matches(data, search_depth);

    // Blocks and their codes from the longest matches first, then the
    // cheapest parse under those codes, split into blocks again. (A second
    // parse under the new blocks' codes saves 0.05% more, at 1.7 times the
    // time.)
    std::vector<Token> tokens = longest_match_parse(data, matches);
    const BlockSplit first = split_blocks(tokens);
    std::vector<CostModel> models;
    std::vector<std::size_t> region_starts;
    std::size_t position = 0;
    std::size_t t = 0;
    for (std::size_t b = 0; b < first.starts.size(); ++b) {
        const std::size_t end = b + 1 < first.starts.size() ? first.starts[b + 1] : tokens.size();
        models.push_back(model_of(make_block_code(count_tokens(tokens, first.starts[b], end))));
        region_starts.push_back(position);
        for (; t < end; ++t) position += token_length(tokens[t]);
    }
    std::vector<Token> parsed = cheapest_parse(data, matches, models, region_starts);
    const BlockSplit split = split_blocks(parsed);
    if (first.bits < split.bits) return write_stream(tokens, first.starts);
    return write_stream(parsed, split.starts);
}

}  // namespace lzh
