#include "lzh/lh5_block_code.hpp"

#include <type_traits>
#include <vector>

#include "lzh/huffman_lengths.hpp"
#include "lzh/huffman_table.hpp"
#include "lzh/lh5_format.hpp"

namespace lzh {

namespace {

// Stands in for a BitWriter where only the number of bits is wanted: the
// header is counted by the same code that writes it.
struct BitCounter {
    std::size_t bits = 0;
};
inline void put_bits(BitCounter& counter, unsigned count, std::uint32_t) { counter.bits += count; }

// One piece of a code table: a length-code symbol and the extra bits of a zero run.
struct TableStep {
    std::uint8_t symbol;
    std::uint8_t extra_bits;
    std::uint16_t extra;
};

// The literal/length code lengths as length-code steps, zero runs folded.
struct TableSteps {
    std::array<TableStep, symbol_kinds> steps;
    std::size_t count = 0;
    void add(std::uint8_t symbol, std::uint8_t extra_bits, std::uint16_t extra) {
        steps[count++] = {symbol, extra_bits, extra};
    }
};

template <std::size_t kinds>
std::size_t sent_length(const std::array<std::uint8_t, kinds>& lengths) {
    std::size_t sent = kinds;
    while (sent > 0 && lengths[sent - 1] == 0) --sent;
    return sent;
}

void symbol_table_steps(const std::array<std::uint8_t, symbol_kinds>& lengths, std::size_t sent, TableSteps& out) {
    std::size_t i = 0;
    while (i < sent) {
        if (lengths[i] != 0) {
            out.add(static_cast<std::uint8_t>(lengths[i] + 2), 0, 0);
            ++i;
            continue;
        }
        std::size_t run = 0;
        while (i + run < sent && lengths[i + run] == 0) ++run;
        i += run;
        while (run > 0) {
            if (run <= 2) {
                out.add(0, 0, 0);
                run -= 1;
            } else if (run <= 18) {
                out.add(1, 4, static_cast<std::uint16_t>(run - 3));
                run = 0;
            } else if (run == 19) {
                out.add(0, 0, 0);
                run -= 1;
            } else {
                std::size_t take = run < 531 ? run : 531;
                out.add(2, 9, static_cast<std::uint16_t>(take - 20));
                run -= take;
            }
        }
    }
}

template <typename Out>
void put_short_length(Out& out, unsigned length) {
    if (length < 7)
        put_bits(out, 3, length);
    else
        put_bits(out, length - 3, (1u << (length - 3)) - 2);
}

// A length-code or distance-code table, optionally with the zero skip after the third entry.
template <typename Out, std::size_t kinds>
void put_short_table(Out& out, const std::array<std::uint8_t, kinds>& lengths, int single, unsigned count_bits,
                     unsigned zero_skip_at) {
    const std::size_t sent = sent_length(lengths);
    if (single >= 0 || sent == 0) {
        put_bits(out, count_bits, 0);
        put_bits(out, count_bits, single >= 0 ? static_cast<unsigned>(single) : 0);
        return;
    }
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

// The lengths of a code for these counts; single is the lone used symbol,
// if there is one (it then costs no bits). Returns the bits of the symbols.
template <std::size_t kinds>
std::uint64_t lengths_of(const std::uint32_t* counts, std::array<std::uint8_t, kinds>& lengths, int& single) {
    const HuffmanSummary summary = huffman_lengths(counts, kinds, max_code_length, lengths.data());
    single = summary.lone;
    if (single < 0) return summary.bits;
    lengths[static_cast<std::size_t>(single)] = 0;
    return 0;
}

struct LengthCode {
    std::array<std::uint8_t, length_code_kinds> lengths{};
    int single = -1;
    TableSteps steps;
};

void make_length_code(const BlockCode& code, LengthCode& result) {
    symbol_table_steps(code.symbol_lengths, sent_length(code.symbol_lengths), result.steps);
    std::array<std::uint32_t, length_code_kinds> counts{};
    for (std::size_t s = 0; s < result.steps.count; ++s) ++counts[result.steps.steps[s].symbol];
    lengths_of(counts.data(), result.lengths, result.single);
}

template <typename Out>
void put_header(Out& out, const BlockCode& code, std::size_t tokens) {
    put_bits(out, block_size_bits, static_cast<std::uint32_t>(tokens));
    if (code.single_symbol >= 0) {
        put_bits(out, length_code_count_bits, 0);
        put_bits(out, length_code_count_bits, 0);
        put_bits(out, symbol_count_bits, 0);
        put_bits(out, symbol_count_bits, static_cast<unsigned>(code.single_symbol));
    } else {
        LengthCode length_code;
        make_length_code(code, length_code);
        put_short_table(out, length_code.lengths, length_code.single, length_code_count_bits,
                        length_code_zero_skip_at);
        put_bits(out, symbol_count_bits, static_cast<std::uint32_t>(sent_length(code.symbol_lengths)));
        if constexpr (std::is_same_v<Out, BitCounter>) {
            for (std::size_t s = 0; s < length_code.steps.count; ++s) {
                const TableStep& step = length_code.steps.steps[s];
                out.bits += length_code.lengths[step.symbol] + step.extra_bits;
            }
        } else {
            std::vector<std::uint16_t> step_codes = canonical_codes(length_code.lengths.data(), length_code_kinds);
            for (std::size_t s = 0; s < length_code.steps.count; ++s) {
                const TableStep& step = length_code.steps.steps[s];
                if (length_code.single < 0) put_bits(out, length_code.lengths[step.symbol], step_codes[step.symbol]);
                if (step.extra_bits) put_bits(out, step.extra_bits, step.extra);
            }
        }
    }
    put_short_table(out, code.distance_lengths, code.single_distance, distance_count_bits, 0);
}

}  // namespace

BlockCode make_block_code(const SymbolCounts& counts) {
    BlockCode code;
    lengths_of(counts.symbols.data(), code.symbol_lengths, code.single_symbol);
    lengths_of(counts.distances.data(), code.distance_lengths, code.single_distance);
    return code;
}

std::size_t block_header_bits(const BlockCode& code) {
    BitCounter counter;
    put_header(counter, code, 1);
    return counter.bits;
}

std::size_t block_bits(const BlockCode& code, const SymbolCounts& counts) {
    std::size_t bits = block_header_bits(code) + counts.extra_bits;
    for (unsigned s = 0; s < symbol_kinds; ++s) bits += std::size_t{counts.symbols[s]} * code.symbol_lengths[s];
    for (unsigned s = 0; s < distance_kinds; ++s) bits += std::size_t{counts.distances[s]} * code.distance_lengths[s];
    return bits;
}

std::size_t best_block_bits(const SymbolCounts& counts) {
    BlockCode code;
    std::size_t bits = counts.extra_bits;
    bits += lengths_of(counts.symbols.data(), code.symbol_lengths, code.single_symbol);
    bits += lengths_of(counts.distances.data(), code.distance_lengths, code.single_distance);
    return bits + block_header_bits(code);
}

void write_block(BitWriter& out, const BlockCode& code, const Token* tokens, std::size_t count) {
    put_header(out, code, count);
    std::vector<std::uint16_t> symbol_codes = canonical_codes(code.symbol_lengths.data(), symbol_kinds);
    std::vector<std::uint16_t> distance_codes = canonical_codes(code.distance_lengths.data(), distance_kinds);
    for (std::size_t t = 0; t < count; ++t) {
        Token token = tokens[t];
        put_bits(out, code.symbol_lengths[token.symbol], symbol_codes[token.symbol]);
        if (token.symbol < first_length_symbol) continue;
        // The distance's code and extra bits in one go (at most 16 + 12 bits).
        const unsigned kind = distance_class(token.distance);
        const unsigned extra = distance_extra_bits(kind);
        put_bits(out, code.distance_lengths[kind] + extra,
                 (std::uint32_t{distance_codes[kind]} << extra) | (token.distance & ((1u << extra) - 1)));
    }
}

}  // namespace lzh
