// Our -lh5- codec both ways: what it writes decodes back, with our decoder
// and with lhasa's; damaged streams fail cleanly.

#include <gtest/gtest.h>

#include <functional>
#include <queue>
#include <thread>

#include "tests/support/lhasa_oracle.hpp"
#include "tests/support/sample_data.hpp"
#include "lzh/crc16.hpp"
#include "lzh/huffman_lengths.hpp"
#include "lzh/lh5_decoder.hpp"
#include "lzh/lh5_encoder.hpp"
#include "lzh/lh5_format.hpp"
#include "lzh/match_finder.hpp"

namespace {

TEST(Crc16, IsTheArcCrc) {
    EXPECT_EQ(lzh::crc16("123456789"), 0xBB3D);
    EXPECT_EQ(lzh::crc16(""), 0);
    EXPECT_EQ(lzh::crc16("56789", lzh::crc16("1234")), 0xBB3D);
}

// The CRC one bit at a time, as the polynomial defines it.
std::uint16_t crc16_bit_by_bit(std::string_view data, std::uint16_t crc) {
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

TEST(Crc16, FourBytesAtATimeIsTheBitwiseCrcAtEveryLengthAndStart) {
    std::string data;
    unsigned seed = 1;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245 + 12345;
        data += static_cast<char>(seed >> 16);
    }
    for (std::size_t length = 0; length <= 40; ++length)
        for (std::uint16_t start : {0x0000, 0x1234, 0xFFFF}) {
            const std::string_view piece = std::string_view(data).substr(length, length);
            EXPECT_EQ(lzh::crc16(piece, start), crc16_bit_by_bit(piece, start)) << length << " from " << start;
        }
    EXPECT_EQ(lzh::crc16(data), crc16_bit_by_bit(data, 0));
}

TEST(HuffmanLengths, StayWithinTheLimitAndFormAPrefixCode) {
    // Fibonacci counts would want a code 30 deep.
    std::vector<std::uint32_t> counts{1, 1};
    while (counts.size() < 30) counts.push_back(counts[counts.size() - 1] + counts[counts.size() - 2]);
    counts.resize(510, 0);
    std::vector<std::uint8_t> lengths = lzh::huffman_lengths(counts, 16);
    std::uint64_t kraft = 0;
    for (std::size_t s = 0; s < counts.size(); ++s) {
        EXPECT_LE(lengths[s], 16);
        EXPECT_EQ(lengths[s] == 0, counts[s] == 0) << s;
        if (lengths[s]) kraft += std::uint64_t{1} << (16 - lengths[s]);
    }
    EXPECT_EQ(kraft, std::uint64_t{1} << 16);
}

// Where no code would be longer than the limit, the lengths cost what a
// plain Huffman code costs (merging the two lightest, with a heap): their
// sort (a radix sort of up to four passes) and their queues may go wrong
// in ways that still make a valid code, only a worse one.
TEST(HuffmanLengths, CostWhatAPlainHuffmanCodeCosts) {
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (unsigned round = 0; round < 40; ++round) {
        std::vector<std::uint32_t> counts(510, 0);
        const std::uint32_t largest = round % 4 == 0 ? 200 : round % 4 == 1 ? 60000 : round % 4 == 2 ? 5000000 : 1u << 30;
        const unsigned used = 2 + next() % (round % 2 ? 509 : 31);
        // (At most 2048 times apart: no code near 31 bits deep, where the limit would bind.)
        for (unsigned k = 0; k < used; ++k) counts[next() % 510] = largest - next() % (largest - largest / 2048);
        std::vector<std::uint8_t> lengths = lzh::huffman_lengths(counts, 31);
        std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> heap;
        for (std::uint32_t count : counts)
            if (count) heap.push(count);
        if (heap.size() < 2) continue;
        std::uint64_t plain = 0;
        while (heap.size() > 1) {
            std::uint64_t a = heap.top();
            heap.pop();
            std::uint64_t b = heap.top();
            heap.pop();
            plain += a + b;
            heap.push(a + b);
        }
        std::uint64_t ours = 0;
        std::uint64_t kraft = 0;
        for (std::size_t s = 0; s < counts.size(); ++s) {
            EXPECT_EQ(lengths[s] == 0, counts[s] == 0) << s;
            ours += std::uint64_t{counts[s]} * lengths[s];
            if (lengths[s]) kraft += std::uint64_t{1} << (31 - lengths[s]);
        }
        EXPECT_EQ(ours, plain) << "round " << round;
        EXPECT_EQ(kraft, std::uint64_t{1} << 31) << "round " << round;
    }
}

// The match finder (binary trees, and a short cut inside runs of one byte)
// against every distance tried: for each position, every longer match at
// the nearest distance that reaches it. A match it misses still decodes,
// so no round trip would notice.
TEST(MatchFinder, FindsTheNearestMatchOfEveryLength) {
    const std::string data = module_like(5).substr(0, 14000) + std::string(700, '\xFF') + "tail" + std::string(300, 'A');
    const lzh::MatchList found = lzh::find_matches(data, 1u << 30);
    ASSERT_EQ(found.first.size(), data.size() + 1);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::vector<lzh::Match> expected;
        const std::size_t longest = std::min<std::size_t>(lzh::max_match, data.size() - i);
        std::size_t best = lzh::min_match - 1;
        for (std::size_t back = 1; back <= std::min(i, lzh::window_size) && best < longest; ++back) {
            if (data[i + best] != data[i - back + best]) continue;  // no longer than best
            std::size_t length = 0;
            while (length < longest && data[i + length] == data[i - back + length]) ++length;
            if (length > best) {
                best = length;
                expected.push_back({static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(back - 1)});
            }
        }
        std::vector<lzh::Match> ours(found.matches.begin() + found.first[i], found.matches.begin() + found.first[i + 1]);
        const bool same = ours.size() == expected.size() &&
                          std::equal(ours.begin(), ours.end(), expected.begin(), [](lzh::Match a, lzh::Match b) {
                              return a.length == b.length && a.distance == b.distance;
                          });
        if (!same && differ++ < 5) ADD_FAILURE() << "position " << i;
    }
    EXPECT_EQ(differ, 0u);
}

// The encoder keeps its big buffers from call to call, per thread: what it
// wrote before must not show in what it writes now (a round trip would
// still pass), and a fresh thread must write the same bytes.
TEST(Lh5Encoder, WritesTheSameBytesWhateverItEncodedBefore) {
    const std::string module = module_like(11);
    const std::string text = text_like(70000, 3);
    const std::string small = module.substr(0, 5000);
    const std::string first = lzh::encode_lh5(module);
    lzh::encode_lh5(text);
    lzh::encode_lh5(small);
    EXPECT_TRUE(lzh::encode_lh5(module) == first);
    std::string fresh;
    std::thread([&] { fresh = lzh::encode_lh5(module); }).join();
    EXPECT_TRUE(fresh == first);
    std::string small_fresh;
    std::thread([&] { small_fresh = lzh::encode_lh5(small); }).join();
    EXPECT_TRUE(lzh::encode_lh5(small) == small_fresh);
}

struct RoundTrip {
    const char* name;
    std::function<std::string()> make;
};

void PrintTo(const RoundTrip& trip, std::ostream* out) { *out << trip.name; }

class CodecRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(CodecRoundTrip, OurDecoderAndLhasaReadBackWhatWeWrite) {
    const std::string data = GetParam().make();
    const std::string packed = lzh::encode_lh5(data);
    lzh::Lh5Decoded ours = lzh::decode_lh5(packed, data.size());
    EXPECT_EQ(ours.fault, "");
    EXPECT_TRUE(ours.data == data);
    std::optional<std::string> theirs = lhasa_decode(packed, "-lh5-", data.size());
    ASSERT_TRUE(theirs.has_value());
    EXPECT_TRUE(*theirs == data);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CodecRoundTrip,
    testing::Values(RoundTrip{"empty", [] { return std::string(); }},
                    RoundTrip{"one_byte", [] { return std::string("A"); }},
                    RoundTrip{"two_bytes", [] { return std::string("AB"); }},
                    RoundTrip{"short_repeat", [] { return std::string("abcabcabcabcab"); }},
                    RoundTrip{"zeros_128k", [] { return std::string(128 * 1024, '\0'); }},
                    RoundTrip{"random_200k", [] { return random_bytes(200 * 1024, 7); }},
                    RoundTrip{"text_100k", [] { return text_like(100 * 1024, 3); }},
                    RoundTrip{"module_like", [] { return module_like(11); }},
                    // A run repeated just inside and just outside the window.
                    RoundTrip{"far_repeats",
                              [] {
                                  std::string part = random_bytes(8191, 5);
                                  return part + part + random_bytes(8193, 9) + part;
                              }},
                    // More tokens than one block may hold.
                    RoundTrip{"many_literals", [] { return random_bytes(70000, 1) + random_bytes(70000, 1); }}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

TEST(Lh5Decoder, EveryCutOfAStreamFailsCleanly) {
    const std::string data = text_like(20000, 4);
    const std::string packed = lzh::encode_lh5(data);
    for (std::size_t keep = 0; keep + 1 < packed.size(); keep += 1 + keep / 8) {
        lzh::Lh5Decoded cut = lzh::decode_lh5(std::string_view(packed).substr(0, keep), data.size());
        EXPECT_NE(cut.fault, "") << keep;
        EXPECT_LE(cut.data.size(), data.size());
    }
}

TEST(Lh5Decoder, FlippedBitsNeverWriteMoreThanAsked) {
    const std::string data = module_like(2).substr(0, 30000);
    const std::string packed = lzh::encode_lh5(data);
    int faults = 0;
    for (std::size_t bit = 0; bit < packed.size() * 8; bit += 97) {
        std::string damaged = packed;
        damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
        lzh::Lh5Decoded result = lzh::decode_lh5(damaged, data.size());
        EXPECT_LE(result.data.size(), data.size());
        if (result.fault.empty()) {
            EXPECT_EQ(result.data.size(), data.size());
        }
        faults += !result.fault.empty();
    }
    EXPECT_GT(faults, 0);
}

TEST(Lh5Decoder, NamesTheFaultOfHandMadeStreams) {
    struct Case {
        const char* name;
        std::string stream;
        std::size_t original;
        const char* fault;
    };
    // Block of 1 token; length code: one-symbol; symbol code: one symbol 256
    // (a match of 3); distance code: one-symbol class 0. The match reaches
    // before the start.
    auto bits = [](std::initializer_list<std::pair<unsigned, unsigned>> fields) {
        std::string out;
        unsigned acc = 0, count = 0;
        for (auto [width, value] : fields)
            for (unsigned b = width; b-- > 0;) {
                acc = acc << 1 | ((value >> b) & 1);
                if (++count == 8) {
                    out += static_cast<char>(acc);
                    acc = count = 0;
                }
            }
        if (count) out += static_cast<char>(acc << (8 - count));
        return out;
    };
    const Case cases[] = {
        {"match_before_start", bits({{16, 1}, {5, 0}, {5, 0}, {9, 0}, {9, 256}, {4, 0}, {4, 0}}), 3,
         "match reaches before the start of the data"},
        {"empty_block", bits({{16, 0}}), 1, "empty block"},
        {"symbol_out_of_range", bits({{16, 1}, {5, 0}, {5, 0}, {9, 0}, {9, 510}}), 1,
         "one-symbol code names no symbol"},
        {"table_too_long", bits({{16, 1}, {5, 20}}), 1, "code table longer than its alphabet"},
        // Three length codes of length 1 cannot be a prefix code.
        {"oversubscribed", bits({{16, 1}, {5, 3}, {3, 1}, {3, 1}, {3, 1}, {2, 0}}), 1,
         "code lengths oversubscribe the code"},
        {"nothing", std::string(), 5, "compressed data ends early"},
    };
    for (const Case& c : cases) {
        lzh::Lh5Decoded result = lzh::decode_lh5(c.stream, c.original);
        EXPECT_EQ(result.fault, c.fault) << c.name;
    }
}

}  // namespace
