#include "lzh/lh5_block_split.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "lzh/lh5_block_code.hpp"

namespace lzh {

namespace {

constexpr std::size_t most_tokens = 65535;

// The boundary search's steps, each tried up to 4 times either way.
constexpr std::array<std::size_t, 4> shift_steps{64, 16, 4, 1};

// log2(x) in 1/65536, x > 0, by integers alone (the result must not
// depend on a platform's floating point): the fraction bit by bit, squaring.
constexpr std::uint32_t log2_fixed(std::uint32_t x) {
    const unsigned whole = static_cast<unsigned>(std::bit_width(x)) - 1;
    std::uint64_t y = std::uint64_t{x} << (31 - whole);  // x / 2^whole in 1.31
    std::uint32_t result = whole << 16;
    for (unsigned bit = 16; bit-- > 0;) {
        y = (y * y) >> 31;
        if (y >= (std::uint64_t{1} << 32)) {
            y >>= 1;
            result |= 1u << bit;
        }
    }
    return result;
}

// c log2 c in 1/16 bit, from a table (made by the compiler) for the counts
// blocks mostly have.
constexpr std::uint32_t tabled = 16384;
constexpr std::array<std::uint32_t, tabled> xlog2x_table = [] {
    std::array<std::uint32_t, tabled> table{};
    for (std::uint32_t c = 1; c < tabled; ++c)
        table[c] = static_cast<std::uint32_t>((std::uint64_t{c} * log2_fixed(c)) >> 12);
    return table;
}();
inline std::uint64_t xlog2x(std::uint32_t c) {
    return c < tabled ? xlog2x_table[c] : (std::uint64_t{c} * log2_fixed(c)) >> 12;
}

constexpr unsigned symbol_words = (symbol_kinds + 63) / 64;
using SymbolSet = std::array<std::uint64_t, symbol_words>;

unsigned count_of(const SymbolSet& set) {
    unsigned count = 0;
    for (std::uint64_t word : set) count += static_cast<unsigned>(std::popcount(word));
    return count;
}

// The runs of unused symbols between used ones: used symbols after an unused one.
unsigned runs_of(const SymbolSet& set) {
    unsigned runs = 0;
    std::uint64_t before = 1;  // (symbol 0 has none before it)
    for (std::uint64_t word : set) {
        runs += static_cast<unsigned>(std::popcount(word & ~(word << 1 | before)));
        before = word >> 63;
    }
    return runs;
}

// A block's counts with what the estimate below needs of them.
struct Tally {
    SymbolCounts counts;
    SymbolSet used{};               // the symbols with a count
    std::uint64_t symbols_log = 0;  // their counts' c log2 c, summed
};

Tally tally_of(const SymbolCounts& counts, std::uint64_t symbols_log) {
    Tally tally{counts, {}, symbols_log};
    for (unsigned s = 0; s < symbol_kinds; ++s)
        tally.used[s / 64] |= std::uint64_t{counts.symbols[s] != 0} << (s % 64);
    return tally;
}

Tally tally_of(const std::vector<Token>& tokens, std::size_t from, std::size_t to) {
    Tally tally = tally_of(count_tokens(tokens, from, to), 0);
    for (unsigned w = 0; w < symbol_words; ++w)
        for (std::uint64_t word = tally.used[w]; word; word &= word - 1)
            tally.symbols_log += xlog2x(tally.counts.symbols[64 * w + static_cast<unsigned>(std::countr_zero(word))]);
    return tally;
}

// A quick estimate of best_block_bits: the counts' entropy, 0.47% more
// (what Huffman codes of at most 16 bits lose on such blocks), and a
// header fitted to real blocks' from how many symbols and distance classes
// are used and how many runs of unused symbols lie between used ones.
std::size_t estimate(std::uint32_t tokens, std::uint64_t symbols_log, const std::uint32_t* distances,
                     std::uint32_t used, std::uint32_t runs, std::uint64_t extra_bits) {
    std::uint64_t distances_log = 0;
    std::uint32_t distance_total = 0, distances_used = 0;
    for (unsigned k = 0; k < distance_kinds; ++k) {
        distances_log += xlog2x(distances[k]);
        distance_total += distances[k];
        distances_used += distances[k] > 0;
    }
    // (Rounding may take a term of a near-certain code just below 0.)
    const std::int64_t symbol_entropy = static_cast<std::int64_t>(xlog2x(tokens)) - static_cast<std::int64_t>(symbols_log);
    const std::int64_t distance_entropy =
        static_cast<std::int64_t>(xlog2x(distance_total)) - static_cast<std::int64_t>(distances_log);
    const std::uint64_t entropy =
        static_cast<std::uint64_t>(std::max<std::int64_t>(symbol_entropy, 0) + std::max<std::int64_t>(distance_entropy, 0));
    const std::uint64_t sixteenths = entropy + entropy / 213 + 16 * 250 + 34 * std::uint64_t{used} +
                                     24 * std::uint64_t{runs} + 85 * std::uint64_t{distances_used};
    return static_cast<std::size_t>(sixteenths / 16 + extra_bits);
}

std::size_t estimate(const Tally& tally) {
    return estimate(tally.counts.tokens, tally.symbols_log, tally.counts.distances.data(), count_of(tally.used),
                    runs_of(tally.used), tally.counts.extra_bits);
}

// The estimate of two blocks joined; only the symbols both use change their sum.
struct Joined {
    std::size_t bits;
    std::uint64_t symbols_log;
};
Joined estimate_joined(const Tally& a, const Tally& b) {
    SymbolSet both, either;
    std::uint64_t symbols_log = a.symbols_log + b.symbols_log;
    for (unsigned w = 0; w < symbol_words; ++w) {
        both[w] = a.used[w] & b.used[w];
        either[w] = a.used[w] | b.used[w];
        for (std::uint64_t word = both[w]; word; word &= word - 1) {
            const unsigned s = 64 * w + static_cast<unsigned>(std::countr_zero(word));
            const std::uint32_t x = a.counts.symbols[s], y = b.counts.symbols[s];
            symbols_log += xlog2x(x + y) - xlog2x(x) - xlog2x(y);
        }
    }
    std::array<std::uint32_t, distance_kinds> distances;
    for (unsigned k = 0; k < distance_kinds; ++k) distances[k] = a.counts.distances[k] + b.counts.distances[k];
    return {estimate(a.counts.tokens + b.counts.tokens, symbols_log, distances.data(), count_of(either),
                     runs_of(either), a.counts.extra_bits + b.counts.extra_bits),
            symbols_log};
}

// The estimate of a block kept up to date as tokens come and go.
class MovingEstimate {
public:
    explicit MovingEstimate(const Tally& tally)
        : counts_(tally.counts), symbols_log_(tally.symbols_log), used_(count_of(tally.used)), runs_(runs_of(tally.used)) {}

    void add(Token token) {
        std::uint32_t& c = counts_.symbols[token.symbol];
        symbols_log_ += xlog2x(c + 1) - xlog2x(c);
        if (c == 0) {
            ++used_;
            runs_ += run_change(token.symbol);
        }
        ++c;
        ++counts_.tokens;
        if (token.symbol >= first_length_symbol) {
            const unsigned kind = distance_class(token.distance);
            ++counts_.distances[kind];
            counts_.extra_bits += distance_extra_bits(kind);
        }
    }

    void remove(Token token) {
        std::uint32_t& c = counts_.symbols[token.symbol];
        symbols_log_ -= xlog2x(c) - xlog2x(c - 1);
        --c;
        if (c == 0) {
            --used_;
            runs_ -= run_change(token.symbol);
        }
        --counts_.tokens;
        if (token.symbol >= first_length_symbol) {
            const unsigned kind = distance_class(token.distance);
            --counts_.distances[kind];
            counts_.extra_bits -= distance_extra_bits(kind);
        }
    }

    std::size_t bits() const {
        return estimate(counts_.tokens, symbols_log_, counts_.distances.data(), used_, runs_, counts_.extra_bits);
    }

    const SymbolCounts& counts() const { return counts_; }
    Tally tally() const { return tally_of(counts_, symbols_log_); }

private:
    // How the runs change when symbol s, unused, becomes used.
    int run_change(unsigned s) const {
        int change = 0;
        if (s > 0 && counts_.symbols[s - 1] == 0) ++change;
        if (s + 1 < symbol_kinds && counts_.symbols[s + 1] > 0) --change;
        return change;
    }

    SymbolCounts counts_;
    std::uint64_t symbols_log_;
    std::uint32_t used_;
    std::uint32_t runs_;
};

struct Piece {
    std::size_t start;
    Tally tally;
    std::size_t bits;  // estimated
    std::size_t next;  // the piece after it (pieces.size() after the last)
    long long gain;    // what joining the next piece saves (negative: keep them apart)
    Joined joined;
};

void price_join(std::vector<Piece>& pieces, std::size_t p) {
    Piece& piece = pieces[p];
    piece.gain = -1;
    if (piece.next == pieces.size()) return;
    const Piece& next = pieces[piece.next];
    if (std::size_t{piece.tally.counts.tokens} + next.tally.counts.tokens > most_tokens) return;
    piece.joined = estimate_joined(piece.tally, next.tally);
    piece.gain = static_cast<long long>(piece.bits + next.bits) - static_cast<long long>(piece.joined.bits);
}

// Moves the boundary between two blocks, tokens [from, start) and [start,
// to), to where, in steps that narrow, the two cost least: returns it, the
// left block's counts and the right block's tally.
std::size_t best_boundary(const std::vector<Token>& tokens, std::size_t from, std::size_t start, std::size_t to,
                          const Tally& left_tally, const Tally& right_tally, SymbolCounts& left_counts,
                          Tally& right_after) {
    MovingEstimate left(left_tally), right(right_tally);
    std::size_t at = start;  // where left and right meet now
    auto move_to = [&](std::size_t to_at) {
        for (; at < to_at; ++at) {
            left.add(tokens[at]);
            right.remove(tokens[at]);
        }
        for (; at > to_at; --at) {
            left.remove(tokens[at - 1]);
            right.add(tokens[at - 1]);
        }
    };
    std::size_t best = start;
    std::size_t best_bits = left.bits() + right.bits();
    for (std::size_t step : shift_steps) {
        const std::size_t centre = best;
        for (long long k = -4; k <= 4; ++k) {
            const long long candidate = static_cast<long long>(centre) + k * static_cast<long long>(step);
            if (k == 0 || candidate <= static_cast<long long>(from) || candidate >= static_cast<long long>(to))
                continue;
            const std::size_t place = static_cast<std::size_t>(candidate);
            if (place - from > most_tokens || to - place > most_tokens) continue;
            move_to(place);
            const std::size_t bits = left.bits() + right.bits();
            if (bits < best_bits) {
                best_bits = bits;
                best = place;
            }
        }
    }
    move_to(best);
    left_counts = left.counts();
    right_after = right.tally();
    return best;
}

}  // namespace

BlockSplit split_blocks(const std::vector<Token>& tokens, std::size_t grain) {
    if (tokens.empty()) return {{0}, {SymbolCounts{}}, best_block_bits(SymbolCounts{})};
    // Start from small pieces and keep joining the neighbours whose union
    // saves most, by the estimate.
    static thread_local std::vector<Piece> pieces;  // (kept: fresh pages cost)
    pieces.clear();
    pieces.reserve(tokens.size() / grain + 1);
    for (std::size_t start = 0; start < tokens.size(); start += grain) {
        const std::size_t end = start + grain < tokens.size() ? start + grain : tokens.size();
        pieces.push_back({start, tally_of(tokens, start, end), 0, pieces.size() + 1, -1, {0, 0}});
        pieces.back().bits = estimate(pieces.back().tally);
    }
    for (std::size_t p = 0; p < pieces.size(); ++p) price_join(pieces, p);
    for (;;) {
        std::size_t best = 0;
        for (std::size_t p = pieces[0].next; p < pieces.size(); p = pieces[p].next)
            if (pieces[p].gain > pieces[best].gain) best = p;
        if (pieces[best].gain < 0) break;
        Piece& piece = pieces[best];
        const Piece& next = pieces[piece.next];
        add_counts(piece.tally.counts, next.tally.counts);
        for (unsigned w = 0; w < symbol_words; ++w) piece.tally.used[w] |= next.tally.used[w];
        piece.tally.symbols_log = piece.joined.symbols_log;
        piece.bits = piece.joined.bits;
        piece.next = next.next;
        price_join(pieces, best);
        // The piece before it, found from the front (there are few).
        for (std::size_t p = 0; p < pieces.size(); p = pieces[p].next)
            if (pieces[p].next == best) {
                price_join(pieces, p);
                break;
            }
    }
    std::vector<std::size_t> starts;
    std::vector<const Tally*> tallies;
    for (std::size_t p = 0; p < pieces.size(); p = pieces[p].next) {
        starts.push_back(pieces[p].start);
        tallies.push_back(&pieces[p].tally);
    }

    // Then move each boundary to where its two blocks cost least, by the
    // estimate; the blocks' bits are counted exactly.
    std::vector<SymbolCounts> counts(starts.size());
    Tally left = *tallies[0];  // the block before the boundary, as the boundary before left it
    for (std::size_t b = 1; b < starts.size(); ++b) {
        const std::size_t to = b + 1 < starts.size() ? starts[b + 1] : tokens.size();
        Tally right;
        starts[b] = best_boundary(tokens, starts[b - 1], starts[b], to, left, *tallies[b], counts[b - 1], right);
        left = right;
    }
    counts.back() = left.counts;

    BlockSplit split;
    split.starts = std::move(starts);
    for (const SymbolCounts& block : counts) split.bits += best_block_bits(block);
    split.counts = std::move(counts);
    return split;
}

}  // namespace lzh
