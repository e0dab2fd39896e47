#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzh/lh5_format.hpp"

namespace lzh {

// One literal (symbol < 256) or one match (symbol 256 + length - 3, with
// distance = bytes back minus one).
struct Token {
    std::uint16_t symbol;
    std::uint16_t distance;
};

constexpr Token literal_token(unsigned char byte) { return Token{byte, 0}; }
constexpr Token match_token(unsigned length, unsigned distance) {
    return Token{static_cast<std::uint16_t>(first_length_symbol + length - min_match),
                 static_cast<std::uint16_t>(distance)};
}
constexpr unsigned token_length(Token token) {
    return token.symbol < first_length_symbol ? 1 : token.symbol - first_length_symbol + min_match;
}

// How often each symbol and distance class occurs in a run of tokens.
struct SymbolCounts {
    std::array<std::uint32_t, symbol_kinds> symbols{};
    std::array<std::uint32_t, distance_kinds> distances{};
    std::uint64_t extra_bits = 0;
    std::uint32_t tokens = 0;
};

inline void count_token(SymbolCounts& counts, Token token) {
    ++counts.symbols[token.symbol];
    ++counts.tokens;
    if (token.symbol >= first_length_symbol) {
        unsigned kind = distance_class(token.distance);
        ++counts.distances[kind];
        counts.extra_bits += distance_extra_bits(kind);
    }
}

inline void uncount_token(SymbolCounts& counts, Token token) {
    --counts.symbols[token.symbol];
    --counts.tokens;
    if (token.symbol >= first_length_symbol) {
        unsigned kind = distance_class(token.distance);
        --counts.distances[kind];
        counts.extra_bits -= distance_extra_bits(kind);
    }
}

inline void add_counts(SymbolCounts& into, const SymbolCounts& more) {
    for (unsigned s = 0; s < symbol_kinds; ++s) into.symbols[s] += more.symbols[s];
    for (unsigned s = 0; s < distance_kinds; ++s) into.distances[s] += more.distances[s];
    into.extra_bits += more.extra_bits;
    into.tokens += more.tokens;
}

inline SymbolCounts count_tokens(const std::vector<Token>& tokens, std::size_t from, std::size_t to) {
    SymbolCounts counts;
    // Without branches (literal or match is anyone's guess), and with no
    // sum that the next token waits on in memory: a literal has distance 0,
    // so class 0 and no extra bits, and is counted in one of four spare
    // distance slots, in turn.
    std::array<std::uint32_t, distance_kinds + 4> distances{};
    std::uint64_t extra_bits = 0;
    for (std::size_t t = from; t < to; ++t) {
        const Token token = tokens[t];
        ++counts.symbols[token.symbol];
        const unsigned kind = distance_class(token.distance);
        ++distances[token.symbol >= first_length_symbol ? kind : distance_kinds + (t & 3)];
        extra_bits += distance_extra_bits(kind);
    }
    for (unsigned k = 0; k < distance_kinds; ++k) counts.distances[k] = distances[k];
    counts.extra_bits = extra_bits;
    counts.tokens = static_cast<std::uint32_t>(to - from);
    return counts;
}

}  // namespace lzh
