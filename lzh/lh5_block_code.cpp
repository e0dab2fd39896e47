#include "lzh/lh5_block_code.hpp"

#include "lzh/huffman_lengths.hpp"
#include "lzh/huffman_table.hpp"
#include "lzh/lh5_format.hpp"

namespace lzh {

namespace {

// One piece of a code table: a length-code symbol and the extra bits of a zero run.
struct TableStep {
    std::uint8_t symbol;
    std::uint8_t extra_bits;
    std::uint16_t extra;
};

// The literal/length code lengths as length-code steps, zero runs folded.
std::vector<TableStep> symbol_table_steps(const std::vector<std::uint8_t>& lengths, std::size_t sent) {
    std::vector<TableStep> steps;
    std::size_t i = 0;
    while (i < sent) {
        if (lengths[i] != 0) {
            steps.push_back({static_cast<std::uint8_t>(lengths[i] + 2), 0, 0});
            ++i;
            continue;
        }
        std::size_t run = 0;
        while (i + run < sent && lengths[i + run] == 0) ++run;
        i += run;
        while (run > 0) {
            if (run <= 2) {
                steps.push_back({0, 0, 0});
                run -= 1;
            } else if (run <= 18) {
                steps.push_back({1, 4, static_cast<std::uint16_t>(run - 3)});
                run = 0;
            } else if (run == 19) {
                steps.push_back({0, 0, 0});
                run -= 1;
            } else {
                std::size_t take = run < 531 ? run : 531;
                steps.push_back({2, 9, static_cast<std::uint16_t>(take - 20)});
                run -= take;
            }
        }
    }
    return steps;
}

std::size_t sent_length(const std::vector<std::uint8_t>& lengths) {
    std::size_t sent = lengths.size();
    while (sent > 0 && lengths[sent - 1] == 0) --sent;
    return sent;
}

void put_short_length(BitWriter& out, unsigned length) {
    if (length < 7)
        put_bits(out, 3, length);
    else
        put_bits(out, length - 3, (1u << (length - 3)) - 2);
}

// A length-code or distance-code table, optionally with the zero skip after the third entry.
void put_short_table(BitWriter& out, const std::vector<std::uint8_t>& lengths, int single, unsigned count_bits,
                     unsigned zero_skip_at) {
    if (single >= 0 || sent_length(lengths) == 0) {
        put_bits(out, count_bits, 0);
        put_bits(out, count_bits, single >= 0 ? static_cast<unsigned>(single) : 0);
        return;
    }
    std::size_t sent = sent_length(lengths);
    put_bits(out, count_bits, static_cast<std::uint32_t>(sent));
    std::size_t i = 0;
    while (i < sent) {
        put_short_length(out, lengths[i++]);
        if (i == zero_skip_at) {
            unsigned zeros = 0;
            while (i < sent && zeros < 3 && lengths[i] == 0) {
                ++zeros;
                ++i;
            }
            put_bits(out, 2, zeros);
        }
    }
}

struct LengthCode {
    std::vector<std::uint8_t> lengths;
    int single = -1;
    std::vector<TableStep> steps;
};

LengthCode make_length_code(const BlockCode& code) {
    LengthCode result;
    result.steps = symbol_table_steps(code.symbol_lengths, sent_length(code.symbol_lengths));
    std::vector<std::uint32_t> counts(length_code_kinds, 0);
    for (const TableStep& step : result.steps) ++counts[step.symbol];
    unsigned used = 0;
    for (unsigned s = 0; s < length_code_kinds; ++s)
        if (counts[s]) {
            ++used;
            result.single = static_cast<int>(s);
        }
    if (used != 1) result.single = -1;
    result.lengths = huffman_lengths(counts, max_code_length);
    if (result.single >= 0) result.lengths.assign(length_code_kinds, 0);
    return result;
}

void put_header(BitWriter& out, const BlockCode& code, std::size_t tokens) {
    put_bits(out, block_size_bits, static_cast<std::uint32_t>(tokens));
    if (code.single_symbol >= 0) {
        put_bits(out, length_code_count_bits, 0);
        put_bits(out, length_code_count_bits, 0);
        put_bits(out, symbol_count_bits, 0);
        put_bits(out, symbol_count_bits, static_cast<unsigned>(code.single_symbol));
    } else {
        LengthCode length_code = make_length_code(code);
        put_short_table(out, length_code.lengths, length_code.single, length_code_count_bits,
                        length_code_zero_skip_at);
        std::vector<std::uint16_t> step_codes = canonical_codes(length_code.lengths);
        put_bits(out, symbol_count_bits, static_cast<std::uint32_t>(sent_length(code.symbol_lengths)));
        for (const TableStep& step : length_code.steps) {
            if (length_code.single < 0) put_bits(out, length_code.lengths[step.symbol], step_codes[step.symbol]);
            if (step.extra_bits) put_bits(out, step.extra_bits, step.extra);
        }
    }
    put_short_table(out, code.distance_lengths, code.single_distance, distance_count_bits, 0);
}

std::vector<std::uint8_t> lengths_of(const std::uint32_t* counts, unsigned kinds, int& single) {
    std::vector<std::uint32_t> all(counts, counts + kinds);
    unsigned used = 0;
    for (unsigned s = 0; s < kinds; ++s)
        if (all[s]) {
            ++used;
            single = static_cast<int>(s);
        }
    if (used != 1) single = -1;
    std::vector<std::uint8_t> lengths = huffman_lengths(all, max_code_length);
    if (single >= 0) lengths.assign(kinds, 0);
    return lengths;
}

}  // namespace

BlockCode make_block_code(const SymbolCounts& counts) {
    BlockCode code;
    code.symbol_lengths = lengths_of(counts.symbols.data(), symbol_kinds, code.single_symbol);
    code.distance_lengths = lengths_of(counts.distances.data(), distance_kinds, code.single_distance);
    return code;
}

std::size_t block_header_bits(const BlockCode& code) {
    BitWriter scratch;
    put_header(scratch, code, 1);
    return bits_written(scratch);
}

std::size_t block_bits(const BlockCode& code, const SymbolCounts& counts) {
    std::size_t bits = block_header_bits(code) + counts.extra_bits;
    for (unsigned s = 0; s < symbol_kinds; ++s) bits += std::size_t{counts.symbols[s]} * code.symbol_lengths[s];
    for (unsigned s = 0; s < distance_kinds; ++s) bits += std::size_t{counts.distances[s]} * code.distance_lengths[s];
    return bits;
}

void write_block(BitWriter& out, const BlockCode& code, const Token* tokens, std::size_t count) {
    put_header(out, code, count);
    std::vector<std::uint16_t> symbol_codes = canonical_codes(code.symbol_lengths);
    std::vector<std::uint16_t> distance_codes = canonical_codes(code.distance_lengths);
    for (std::size_t t = 0; t < count; ++t) {
        Token token = tokens[t];
        put_bits(out, code.symbol_lengths[token.symbol], symbol_codes[token.symbol]);
        if (token.symbol < first_length_symbol) continue;
        unsigned kind = distance_class(token.distance);
        put_bits(out, code.distance_lengths[kind], distance_codes[kind]);
        unsigned extra = distance_extra_bits(kind);
        if (extra) put_bits(out, extra, token.distance);
    }
}

}  // namespace lzh
