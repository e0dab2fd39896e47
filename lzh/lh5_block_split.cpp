#include "lzh/lh5_block_split.hpp"

#include <cstdint>

#include "lzh/lh5_block_code.hpp"

namespace lzh {

namespace {

constexpr std::size_t most_tokens = 65535;
constexpr std::size_t grain = 512;

struct Piece {
    std::size_t start;
    SymbolCounts counts;
    std::size_t bits;
};

// What joining two neighbours saves, in bits (negative: keep them apart).
long long joining_gain(const Piece& a, const Piece& b, std::size_t& joined_bits) {
    if (std::size_t{a.counts.tokens} + b.counts.tokens > most_tokens) return -1;
    SymbolCounts both = a.counts;
    add_counts(both, b.counts);
    joined_bits = best_block_bits(both);
    return static_cast<long long>(a.bits + b.bits) - static_cast<long long>(joined_bits);
}

// Moves each boundary to the nearby token index where the two blocks cost least.
void shift_boundaries(const std::vector<Token>& tokens, std::vector<Piece>& pieces) {
    for (std::size_t p = 1; p < pieces.size(); ++p) {
        const std::size_t from = pieces[p - 1].start;
        const std::size_t to = p + 1 < pieces.size() ? pieces[p + 1].start : tokens.size();
        std::size_t best_start = pieces[p].start;
        std::size_t best_bits = pieces[p - 1].bits + pieces[p].bits;
        for (std::size_t step : {64, 16}) {
            const std::size_t centre = best_start;
            for (long long k = -4; k <= 4; ++k) {
                long long candidate = static_cast<long long>(centre) + k * static_cast<long long>(step);
                if (k == 0 || candidate <= static_cast<long long>(from) || candidate >= static_cast<long long>(to))
                    continue;
                const std::size_t at = static_cast<std::size_t>(candidate);
                if (at - from > most_tokens || to - at > most_tokens) continue;
                std::size_t bits = best_block_bits(count_tokens(tokens, from, at)) + best_block_bits(count_tokens(tokens, at, to));
                if (bits < best_bits) {
                    best_bits = bits;
                    best_start = at;
                }
            }
        }
        if (best_start != pieces[p].start) {
            pieces[p].start = best_start;
            pieces[p - 1].counts = count_tokens(tokens, from, best_start);
            pieces[p].counts = count_tokens(tokens, best_start, to);
            pieces[p - 1].bits = best_block_bits(pieces[p - 1].counts);
            pieces[p].bits = best_block_bits(pieces[p].counts);
        }
    }
}

}  // namespace

std::vector<std::size_t> split_blocks(const std::vector<Token>& tokens) {
    // Start from small pieces and keep joining the neighbours whose union saves most.
    std::vector<Piece> pieces;
    for (std::size_t start = 0; start < tokens.size(); start += grain) {
        std::size_t end = start + grain < tokens.size() ? start + grain : tokens.size();
        Piece piece{start, count_tokens(tokens, start, end), 0};
        piece.bits = best_block_bits(piece.counts);
        pieces.push_back(piece);
    }
    if (pieces.empty()) return {0};
    std::vector<long long> gain(pieces.size(), -1);
    std::vector<std::size_t> joined(pieces.size(), 0);
    for (std::size_t p = 0; p + 1 < pieces.size(); ++p) gain[p] = joining_gain(pieces[p], pieces[p + 1], joined[p]);
    while (pieces.size() > 1) {
        std::size_t best = 0;
        for (std::size_t p = 1; p + 1 < pieces.size(); ++p)
            if (gain[p] > gain[best]) best = p;
        if (gain[best] < 0) break;
        add_counts(pieces[best].counts, pieces[best + 1].counts);
        pieces[best].bits = joined[best];
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(best) + 1);
        gain.erase(gain.begin() + static_cast<std::ptrdiff_t>(best) + 1);
        joined.erase(joined.begin() + static_cast<std::ptrdiff_t>(best) + 1);
        gain.back() = -1;
        if (best + 1 < pieces.size()) gain[best] = joining_gain(pieces[best], pieces[best + 1], joined[best]);
        else gain[best] = -1;
        if (best > 0) gain[best - 1] = joining_gain(pieces[best - 1], pieces[best], joined[best - 1]);
    }
    shift_boundaries(tokens, pieces);
    std::vector<std::size_t> starts;
    for (const Piece& piece : pieces) starts.push_back(piece.start);
    return starts;
}

}  // namespace lzh
