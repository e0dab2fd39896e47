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
// The first split's pieces: it only has to find codes for the parse.
constexpr std::size_t first_grain = 2048;

ByteString write_stream(const std::vector<Token>& tokens, const BlockSplit& split) {
    BitWriter out;
    out.bytes.reserve(split.bits / 8 + 8);
    for (std::size_t b = 0; b < split.starts.size(); ++b) {
        const std::size_t end = b + 1 < split.starts.size() ? split.starts[b + 1] : tokens.size();
        write_block(out, make_block_code(split.counts[b]), tokens.data() + split.starts[b], end - split.starts[b]);
    }
    return finish_bits(out);
}

}  // namespace

ByteString encode_lh5(std::string_view data) {
    if (data.empty()) return {};
    // The big buffers, kept from call to call on each thread: their fresh
    // pages would cost more than a third of the time.
    static thread_local MatchList matches;
    static thread_local std::vector<Token> tokens, parsed;
    find_matches(data, search_depth, matches);

    // Blocks and their codes from the longest matches first, then the
    // cheapest parse under those codes, split into blocks again. (A second
    // parse under the new blocks' codes would save 0.07% more on the 48 real
    // modules, at 1.35 times the time.)
    longest_match_parse(data, matches, tokens);
    const BlockSplit first = split_blocks(tokens, first_grain);
    std::vector<CostModel> models;
    std::vector<std::size_t> region_starts;
    std::size_t position = 0;
    std::size_t t = 0;
    for (std::size_t b = 0; b < first.starts.size(); ++b) {
        const std::size_t end = b + 1 < first.starts.size() ? first.starts[b + 1] : tokens.size();
        models.push_back(model_of(make_block_code(first.counts[b])));
        region_starts.push_back(position);
        for (; t < end; ++t) position += token_length(tokens[t]);
    }
    cheapest_parse(data, matches, models, region_starts, parsed);
    const BlockSplit split = split_blocks(parsed);
    if (first.bits < split.bits) return write_stream(tokens, first);
    return write_stream(parsed, split);
}

}  // namespace lzh
