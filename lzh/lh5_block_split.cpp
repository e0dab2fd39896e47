#include "lzh/lh5_block_split.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "lzh/lh5_block_code.hpp"

namespace lzh {

namespace {

constexpr std::size_t most_tokens = 65535;
// The pieces blocks are joined from.
constexpr std::size_t grain = 512;

// The boundary search's steps, each tried up to 4 times either way.
constexpr std::array<std::size_t, 5> shift_steps{256, 64, 16, 4, 1};

// log2(x) in 1/65536, x > 0, by integers alone (the result must not
// depend on a platform's floating point): the fraction bit by bit, squaring.
std::uint32_t log2_fixed(std::uint32_t x) {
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

// c log2 c in 1/16 bit, from a table for the counts blocks mostly have.
constexpr std::uint32_t tabled = 16384;
struct XLog2X {
    std::array<std::uint32_t, tabled> table{};
    XLog2X() {
        for (std::uint32_t c = 1; c < tabled; ++c)
            table[c] = static_cast<std::uint32_t>((std::uint64_t{c} * log2_fixed(c)) >> 12);
    }
    std::uint64_t operator()(std::uint32_t c) const {
        return c < tabled ? table[c] : (std::uint64_t{c} * log2_fixed(c)) >> 12;
    }
};
const XLog2X& xlog2x() {
    static const XLog2X function;
    return function;
}

// A quick estimate of best_block_bits, kept up to date as tokens come and
// go: the counts' entropy, 0.47% more (what Huffman codes of at most 16
// bits lose on such blocks), and a header fitted to real blocks' from how
// many symbols and distance classes are used and how many runs of unused
// symbols lie between used ones.
class Estimate {
public:
    explicit Estimate(const SymbolCounts& counts) : counts_(counts) {
        const XLog2X& f = xlog2x();
        std::uint32_t previous = 1;
        for (unsigned s = 0; s < symbol_kinds; ++s) {
            const std::uint32_t c = counts.symbols[s];
            symbols_log_ += c < tabled ? f.table[c] : f(c);
            used_ += c > 0;
            runs_ += (c > 0) & (previous == 0);
            previous = c;
        }
        for (unsigned k = 0; k < distance_kinds; ++k) {
            const std::uint32_t c = counts.distances[k];
            distances_log_ += f(c);
            distance_total_ += c;
            distances_used_ += c > 0;
        }
    }

    // The estimate of a's and b's counts together, without the counts.
    static std::size_t joined_bits(const SymbolCounts& a, const SymbolCounts& b) {
        const XLog2X& f = xlog2x();
        std::uint64_t symbols_log = 0, distances_log = 0;
        std::uint32_t used = 0, runs = 0, distances_used = 0, distance_total = 0;
        std::uint32_t previous = 1;
        for (unsigned s = 0; s < symbol_kinds; ++s) {
            const std::uint32_t c = a.symbols[s] + b.symbols[s];
            symbols_log += c < tabled ? f.table[c] : f(c);
            used += c > 0;
            runs += (c > 0) & (previous == 0);
            previous = c;
        }
        for (unsigned k = 0; k < distance_kinds; ++k) {
            const std::uint32_t c = a.distances[k] + b.distances[k];
            distances_log += f(c);
            distance_total += c;
            distances_used += c > 0;
        }
        return bits_of(a.tokens + b.tokens, symbols_log, distance_total, distances_log, used, runs, distances_used,
                       a.extra_bits + b.extra_bits);
    }

    void add(Token token) {
        const XLog2X& f = xlog2x();
        std::uint32_t& c = counts_.symbols[token.symbol];
        symbols_log_ += f(c + 1) - f(c);
        if (c == 0) {
            ++used_;
            runs_ += run_change(token.symbol);
        }
        ++c;
        ++counts_.tokens;
        if (token.symbol >= first_length_symbol) {
            const unsigned kind = distance_class(token.distance);
            std::uint32_t& d = counts_.distances[kind];
            distances_log_ += f(d + 1) - f(d);
            distances_used_ += d == 0;
            ++d;
            ++distance_total_;
            counts_.extra_bits += distance_extra_bits(kind);
        }
    }

    void remove(Token token) {
        const XLog2X& f = xlog2x();
        std::uint32_t& c = counts_.symbols[token.symbol];
        symbols_log_ -= f(c) - f(c - 1);
        --c;
        if (c == 0) {
            --used_;
            runs_ -= run_change(token.symbol);
        }
        --counts_.tokens;
        if (token.symbol >= first_length_symbol) {
            const unsigned kind = distance_class(token.distance);
            std::uint32_t& d = counts_.distances[kind];
            distances_log_ -= f(d) - f(d - 1);
            --d;
            distances_used_ -= d == 0;
            --distance_total_;
            counts_.extra_bits -= distance_extra_bits(kind);
        }
    }

    std::size_t bits() const {
        return bits_of(counts_.tokens, symbols_log_, distance_total_, distances_log_, used_, runs_, distances_used_,
                       counts_.extra_bits);
    }

    const SymbolCounts& counts() const { return counts_; }

private:
    static std::size_t bits_of(std::uint32_t tokens, std::uint64_t symbols_log, std::uint32_t distance_total,
                               std::uint64_t distances_log, std::uint32_t used, std::uint32_t runs,
                               std::uint32_t distances_used, std::uint64_t extra_bits) {
        const XLog2X& f = xlog2x();
        // (Rounding may take a term of a near-certain code just below 0.)
        const std::int64_t symbol_entropy = static_cast<std::int64_t>(f(tokens)) - static_cast<std::int64_t>(symbols_log);
        const std::int64_t distance_entropy =
            static_cast<std::int64_t>(f(distance_total)) - static_cast<std::int64_t>(distances_log);
        const std::uint64_t entropy = static_cast<std::uint64_t>(std::max<std::int64_t>(symbol_entropy, 0) +
                                                                 std::max<std::int64_t>(distance_entropy, 0));
        const std::uint64_t sixteenths = entropy + entropy / 213 + 16 * 250 + 34 * std::uint64_t{used} +
                                         24 * std::uint64_t{runs} + 85 * std::uint64_t{distances_used};
        return static_cast<std::size_t>(sixteenths / 16 + extra_bits);
    }

    // How the runs count changes when symbol s, unused, becomes used (a run
    // counts where a used symbol follows an unused one).
    int run_change(unsigned s) const {
        int change = 0;
        if (s > 0 && counts_.symbols[s - 1] == 0) ++change;
        if (s + 1 < symbol_kinds && counts_.symbols[s + 1] > 0) --change;
        return change;
    }

    SymbolCounts counts_;
    std::uint64_t symbols_log_ = 0;
    std::uint64_t distances_log_ = 0;
    std::uint32_t distance_total_ = 0;
    std::uint32_t used_ = 0;
    std::uint32_t runs_ = 0;
    std::uint32_t distances_used_ = 0;
};

std::size_t estimated_bits(const SymbolCounts& counts) { return Estimate(counts).bits(); }

struct Piece {
    std::size_t start;
    SymbolCounts counts;
    std::size_t bits;  // estimated
    std::size_t next;  // the piece after it (pieces.size() after the last)
    long long gain;    // what joining the next piece saves (negative: keep them apart)
    std::size_t joined_bits;
};

void price_join(std::vector<Piece>& pieces, std::size_t p) {
    Piece& piece = pieces[p];
    piece.gain = -1;
    if (piece.next == pieces.size()) return;
    const Piece& next = pieces[piece.next];
    if (std::size_t{piece.counts.tokens} + next.counts.tokens > most_tokens) return;
    piece.joined_bits = Estimate::joined_bits(piece.counts, next.counts);
    piece.gain = static_cast<long long>(piece.bits + next.bits) - static_cast<long long>(piece.joined_bits);
}

// Moves the boundary between two blocks, tokens [from, start) and [start,
// to), to where, in steps that narrow, the two cost least: returns it, and
// the blocks' counts.
std::size_t best_boundary(const std::vector<Token>& tokens, std::size_t from, std::size_t start, std::size_t to,
                          SymbolCounts& left_counts, SymbolCounts& right_counts) {
    Estimate left(left_counts), right(right_counts);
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
    right_counts = right.counts();
    return best;
}

}  // namespace

BlockSplit split_blocks(const std::vector<Token>& tokens) {
    if (tokens.empty()) return {{0}, best_block_bits(SymbolCounts{})};
    // Start from small pieces and keep joining the neighbours whose union
    // saves most, by the estimate.
    std::vector<Piece> pieces;
    pieces.reserve(tokens.size() / grain + 1);
    for (std::size_t start = 0; start < tokens.size(); start += grain) {
        const std::size_t end = start + grain < tokens.size() ? start + grain : tokens.size();
        pieces.push_back({start, count_tokens(tokens, start, end), 0, pieces.size() + 1, -1, 0});
        pieces.back().bits = estimated_bits(pieces.back().counts);
    }
    for (std::size_t p = 0; p < pieces.size(); ++p) price_join(pieces, p);
    for (;;) {
        std::size_t best = pieces.size();
        for (std::size_t p = 0; p < pieces.size(); p = pieces[p].next)
            if (best == pieces.size() || pieces[p].gain > pieces[best].gain) best = p;
        if (pieces[best].gain < 0) break;
        Piece& piece = pieces[best];
        const Piece& next = pieces[piece.next];
        add_counts(piece.counts, next.counts);
        piece.bits = piece.joined_bits;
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
    std::vector<SymbolCounts> counts;
    for (std::size_t p = 0; p < pieces.size(); p = pieces[p].next) {
        starts.push_back(pieces[p].start);
        counts.push_back(pieces[p].counts);
    }

    // Then move each boundary to where its two blocks cost least, by the
    // estimate; the blocks' bits are counted exactly.
    for (std::size_t b = 1; b < starts.size(); ++b) {
        const std::size_t to = b + 1 < starts.size() ? starts[b + 1] : tokens.size();
        starts[b] = best_boundary(tokens, starts[b - 1], starts[b], to, counts[b - 1], counts[b]);
    }

    BlockSplit split;
    split.starts = starts;
    for (const SymbolCounts& block : counts) split.bits += best_block_bits(block);
    return split;
}

}  // namespace lzh
