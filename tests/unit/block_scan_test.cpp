#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "korvane/fixes/block_scan.hpp"
#include "korvane/fixes/block_scan_kernels.hpp"
#include "tests/support/naive_scan.hpp"

namespace {

using namespace std::string_literals;

struct ScanCase {
    const char* name;
    std::string image;
    std::string block;
    ScanPosition expected;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

// The kernels behind find_last_block, each called directly; the AVX2 one is
// null where the build has none or the CPU lacks AVX2, and its tests skip.
struct Kernel {
    const char* name;
    ScanKernel (*get)();
};

ScanKernel portable() { return portable_scan_kernel; }

const Kernel kernels[] = {{"portable", portable}, {"avx2", avx2_scan_kernel}};

void PrintTo(const Kernel& k, std::ostream* os) { *os << k.name; }

std::string kernel_name(const testing::TestParamInfo<Kernel>& info) { return info.param.name; }

TEST(ScanKernels, FindLastBlockRunsTheAvx2KernelWhereThereIsOne) {
    const ScanKernel avx2 = avx2_scan_kernel();
    EXPECT_EQ(chosen_scan_kernel(), avx2 != nullptr ? avx2 : portable_scan_kernel);
}

class DocumentedScans : public testing::TestWithParam<ScanCase> {};

TEST_P(DocumentedScans, FindsTheDefinedPosition) {
    const ScanCase& c = GetParam();
    EXPECT_EQ(find_last_block(c.image, c.block), c.expected);
    EXPECT_EQ(naive_find_last_block(c.image, c.block), c.expected);
    for (const Kernel& k : kernels)
        if (const ScanKernel kernel = k.get()) {
            EXPECT_EQ(find_last_block_with(kernel, c.image, c.block), c.expected) << k.name << " kernel";
        }
}

// A block at file offset 0x1A2B0, with one byte after it.
std::string image_with_block_at_1A2B0() {
    std::string image(0x1A2B0, '\x11');
    return image + "\x00\xFF\x90"s + "\x22";
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, DocumentedScans,
    testing::Values(
        ScanCase{"second_of_two_occurrences", "..KVRX....KVRX...", "KVRX", 11},
        ScanCase{"overlapping_both_examined", "\x41\x41\x41\x42", "\x41\x41", 2},
        ScanCase{"overlapping_run", "aaaaaaa", "aaa", 4},
        ScanCase{"only_at_position_1", "KVRX......", "KVRX", 1},
        ScanCase{"ending_on_last_byte_is_not_examined", "......KVRX", "KVRX", 0},
        ScanCase{"one_byte_before_the_end_is_found", ".....KVRX.", "KVRX", 6},
        ScanCase{"earlier_wins_when_the_later_ends_on_the_last_byte", ".KVRX....KVRX", "KVRX", 2},
        ScanCase{"single_byte_block", "xAyA", "A", 2},
        ScanCase{"single_byte_block_in_two_bytes", "Ab", "A", 1},
        ScanCase{"block_equal_to_module", "KVRX", "KVRX", 0},
        ScanCase{"block_longer_than_module", "KVR", "KVRX", 0},
        ScanCase{"empty_module", "", "KVRX", 0},
        ScanCase{"empty_block", "KVRX", "", 0},
        ScanCase{"both_empty", "", "", 0},
        ScanCase{"no_case_folding", "..\x61\x62\x63..", "\x41\x62\x63", 0},
        ScanCase{"zero_bytes_count", "\x00\x01\x00\x00\x01\x00\x00"s, "\x00\x01\x00"s, 4},
        ScanCase{"position_not_offset", image_with_block_at_1A2B0(), "\x00\xFF\x90"s, 0x1A2B1},
        // Images with 32 start positions and more, where the AVX2 kernel
        // probes 32 at a time rather than handing over to the portable one.
        ScanCase{"long_overlapping_run", std::string(200, 'a'), "aaa", 197},
        ScanCase{"long_single_byte_block", std::string(40, 'x') + "A" + std::string(59, 'x') + "A", "A", 41},
        ScanCase{"long_two_byte_block_at_position_1", "AB" + std::string(62, '.'), "AB", 1},
        ScanCase{"long_only_at_position_1", "KVRX" + std::string(996, '.'), "KVRX", 1},
        ScanCase{"long_ending_on_last_byte", std::string(996, '.') + "KVRX", "KVRX", 0},
        ScanCase{"long_one_byte_before_the_end", std::string(995, '.') + "KVRX.", "KVRX", 996},
        ScanCase{"exactly_32_start_positions_first", "KVRX" + std::string(32, '.'), "KVRX", 1},
        ScanCase{"exactly_32_start_positions_last", std::string(31, '.') + "KVRX.", "KVRX", 32},
        ScanCase{"exactly_31_start_positions_last", std::string(30, '.') + "KVRX.", "KVRX", 31},
        ScanCase{"block_longer_than_a_window", std::string(100, '.') + std::string(40, 'K') + std::string(160, '.'),
                 std::string(40, 'K'), 101},
        ScanCase{"long_block_longer_than_module", std::string(300, 'K'), std::string(301, 'K'), 0},
        ScanCase{"long_empty_block", std::string(300, 'K'), "", 0},
        ScanCase{"long_zero_bytes", std::string(500, '\0'), "\x00\x00"s, 498}),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// Long runs of one byte keep the first-and-last-byte probe passing at every
// position, so these scans go through the linear fallback.
struct RepetitiveCase {
    const char* name;
    std::size_t run_length;
    std::string block;
    std::size_t plant_offset;  // where a copy of block goes; npos for none
    ScanPosition expected;
};

void PrintTo(const RepetitiveCase& c, std::ostream* os) { *os << c.name; }

class RepetitiveScans : public testing::TestWithParam<RepetitiveCase> {};

TEST_P(RepetitiveScans, FindsTheLastOccurrence) {
    const RepetitiveCase& c = GetParam();
    std::string image(c.run_length, 'A');
    if (c.plant_offset != std::string::npos) image.replace(c.plant_offset, c.block.size(), c.block);
    EXPECT_EQ(find_last_block(image, c.block), c.expected);
    for (const Kernel& k : kernels)
        if (const ScanKernel kernel = k.get()) {
            EXPECT_EQ(find_last_block_with(kernel, image, c.block), c.expected) << k.name << " kernel";
        }
}

const std::string middle_b = std::string(300, 'A') + "B" + std::string(300, 'A');
const std::string tail_b = std::string(600, 'A') + "B";

INSTANTIATE_TEST_SUITE_P(
    LongRuns, RepetitiveScans,
    testing::Values(RepetitiveCase{"middle_b_absent", 1 << 20, middle_b, std::string::npos, 0},
                    RepetitiveCase{"middle_b_at_position_1", 1 << 20, middle_b, 0, 1},
                    RepetitiveCase{"middle_b_early", 1 << 20, middle_b, 4000, 4001},
                    RepetitiveCase{"tail_b_absent", 1 << 20, tail_b, std::string::npos, 0},
                    RepetitiveCase{"tail_b_at_position_1", 1 << 20, tail_b, 0, 1},
                    RepetitiveCase{"tail_b_early", 1 << 20, tail_b, 4000, 4001},
                    RepetitiveCase{"plain_run_block", 1 << 20, std::string(1000, 'A'), std::string::npos,
                                   (1 << 20) - 1000}),
    [](const testing::TestParamInfo<RepetitiveCase>& info) { return std::string(info.param.name); });

// Each kernel against the plain scan on generated inputs: random and
// repetitive images over small alphabets, blocks cut from the image or made
// up, and copies planted at the edges and overlapping each other.
class AgainstNaiveScan : public testing::TestWithParam<Kernel> {
protected:
    std::mt19937 random{20261231};
    ScanKernel kernel = nullptr;

    void SetUp() override {
        kernel = GetParam().get();
        if (kernel == nullptr) GTEST_SKIP() << "no " << GetParam().name << " kernel in this build or on this CPU";
    }

    std::size_t below(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random); }

    std::string bytes(std::size_t length, unsigned alphabet) {
        std::string text(length, '\0');
        for (char& byte : text) byte = static_cast<char>(alphabet == 256 ? below(256) : 'a' + below(alphabet));
        return text;
    }

    // A short word repeated, with a few bytes changed: periodic data.
    std::string repetitive(std::size_t length, unsigned alphabet) {
        const std::string word = bytes(1 + below(6), alphabet);
        std::string text;
        while (text.size() < length) text += word;
        text.resize(length);
        for (std::size_t changes = below(4); changes > 0 && length > 0; --changes)
            text[below(length)] = static_cast<char>('a' + below(alphabet));
        return text;
    }

    std::string block_for(const std::string& image, unsigned alphabet) {
        const std::size_t length = 1 + below(24);
        if (below(2) == 0 || image.size() < length) return bytes(length, alphabet);
        return image.substr(below(image.size() - length + 1), length);
    }

    void plant(std::string& image, const std::string& block) {
        if (block.size() > image.size()) return;
        const std::size_t room = image.size() - block.size();
        std::size_t offset = 0;
        switch (below(5)) {
            case 0: offset = 0; break;                              // position 1
            case 1: offset = room == 0 ? 0 : room - 1; break;        // position N-M
            case 2: offset = room; break;                            // ends on the last byte
            case 3: offset = below(room + 1); break;                 // anywhere
            case 4:                                                  // overlapping copies
                offset = below(room + 1);
                image.replace(offset, block.size(), block);
                offset = std::min(room, offset + 1 + below(block.size()));
                break;
        }
        image.replace(offset, block.size(), block);
    }

    // The image in a buffer of exactly its size, so that a sanitizer build
    // sees a read past its end.
    void expect_same(const std::string& image, const std::string& block) {
        const std::unique_ptr<char[]> exact(new char[image.size() + (image.empty() ? 1 : 0)]);
        std::copy(image.begin(), image.end(), exact.get());
        ASSERT_EQ(find_last_block_with(kernel, {exact.get(), image.size()}, block), naive_find_last_block(image, block))
            << GetParam().name << " kernel\nimage " << testing::PrintToString(image) << "\nblock "
            << testing::PrintToString(block);
    }
};

INSTANTIATE_TEST_SUITE_P(Kernels, AgainstNaiveScan, testing::ValuesIn(kernels), kernel_name);

TEST_P(AgainstNaiveScan, RandomImages) {
    for (int round = 0; round < 4000; ++round) {
        const unsigned alphabet = round % 5 == 4 ? 256 : 1 + round % 4;
        std::string image = bytes(below(round % 10 == 0 ? 3000 : 200), alphabet);
        const std::string block = block_for(image, alphabet);
        if (below(2) == 0) plant(image, block);
        expect_same(image, block);
    }
}

TEST_P(AgainstNaiveScan, RepetitiveImages) {
    for (int round = 0; round < 4000; ++round) {
        const unsigned alphabet = 1 + round % 3;
        std::string image = repetitive(below(round % 10 == 0 ? 6000 : 300), alphabet);
        std::string block = block_for(image, alphabet);
        if (round % 3 == 0) block = repetitive(block.size() + 20, alphabet);
        if (below(2) == 0) plant(image, block);
        expect_same(image, block);
    }
}

// Mostly one byte with a few others: the probe passes nearly everywhere and
// the comparisons behind it run long, so the scan switches to the two-way
// search partway down; blocks made of a repeated word test its periodic case.
TEST_P(AgainstNaiveScan, ImagesThatDefeatTheProbe) {
    for (int round = 0; round < 3000; ++round) {
        std::string image(500 + below(3000), 'a');
        for (std::size_t marks = below(40); marks > 0; --marks) image[below(image.size())] = 'b';
        std::string block;
        if (round % 2 == 0) {
            block = std::string(1 + below(30), 'a') + "b" + std::string(below(30), 'a');
        } else {
            const std::string word = std::string(below(8), 'a') + "b" + std::string(below(4), 'a');
            while (block.size() < 12 + below(40)) block += word;
        }
        block = "a" + block + "a";
        for (std::size_t copies = below(4); copies > 0; --copies) plant(image, block);
        expect_same(image, block);
    }
}

TEST_P(AgainstNaiveScan, EveryPlacementInShortImages) {
    for (const std::string& block : {"ab"s, "aab"s, "aba"s, "abab"s, "baaa"s, "a"s}) {
        for (std::size_t length = 0; length < 12; ++length) {
            for (std::size_t offset = 0; offset + block.size() <= length; ++offset) {
                std::string image(length, 'a');
                image.replace(offset, block.size(), block);
                expect_same(image, block);
            }
        }
    }
}

// The probes take start positions in groups counted down from N-M-1: the
// portable kernel 256 at a time, the AVX2 one in windows of 32 and groups of
// four windows, its lowest window [0, 32) masked. Copies and near misses
// (first and last byte right, one inside wrong) at either edge of a window
// or group, in images a few bytes either side of whole ones.
TEST_P(AgainstNaiveScan, CopiesAndNearMissesAtGroupEdges) {
    const bool avx2 = std::string(GetParam().name) == "avx2";
    const std::ptrdiff_t spacing = avx2 ? avx2_scan_window : portable_scan_group;
    const std::ptrdiff_t most_units = avx2 ? 2 * avx2_scan_group / avx2_scan_window + 1 : 3;
    for (const std::string& block : {"\xB8"s, "\xB8\x4B"s, "\xB8\x00\x4B"s, bytes(13, 256), bytes(40, 256)}) {
        const auto m = static_cast<std::ptrdiff_t>(block.size());
        std::string near_miss = block;
        if (m > 2) near_miss[1] = static_cast<char>(near_miss[1] ^ 0x40);
        for (std::ptrdiff_t units = 0; units <= most_units; ++units) {
            for (std::ptrdiff_t extra = -2; extra <= 2; ++extra) {
                const std::ptrdiff_t n = units * spacing + m + 1 + extra;
                if (n < 1) continue;
                const std::ptrdiff_t top = n - 1 - m;  // the last start position examined, 0-based
                std::vector<std::ptrdiff_t> starts = {0, 1, 30, 31, 32, 33, top, top + 1};
                for (std::ptrdiff_t edge = 0; edge <= units; ++edge)
                    for (std::ptrdiff_t side = -1; side <= 1; ++side) starts.push_back(top - edge * spacing + side);
                std::sort(starts.begin(), starts.end());
                starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
                for (const std::ptrdiff_t start : starts) {
                    if (start < 0 || start + m > n) continue;
                    for (const std::ptrdiff_t miss : starts) {
                        std::string image = bytes(static_cast<std::size_t>(n), 256);
                        if (miss >= 0 && miss + m <= n && miss != start)
                            image.replace(static_cast<std::size_t>(miss), near_miss.size(), near_miss);
                        image.replace(static_cast<std::size_t>(start), block.size(), block);
                        expect_same(image, block);
                    }
                }
            }
        }
    }
}

// Module-sized and larger images, blocks of search-block size cut from them
// or made up, copies planted anywhere. Random bytes: long runs of groups
// without a candidate, rare candidates in any lane. Two byte values: a
// candidate at every few positions, near misses everywhere, and the two-way
// search taking over partway down.
TEST_P(AgainstNaiveScan, LongRandomImages) {
    for (int round = 0; round < 60; ++round) {
        std::string image = bytes(1000 + below(round % 6 == 0 ? 300000 : 140000), round % 3 == 0 ? 2 : 256);
        if (round % 3 == 0)
            for (char& byte : image) byte = static_cast<char>(byte == 'a' ? 0x00 : 0xB8);
        const std::size_t length = 8 + below(40);
        std::string block = round % 2 == 0 ? bytes(length, 256) : image.substr(below(image.size() - 48), length);
        for (std::size_t copies = below(3); copies > 0; --copies) plant(image, block);
        expect_same(image, block);
    }
}

struct HexCase {
    std::uint32_t value;
    const char* text;
};

class HexText : public testing::TestWithParam<HexCase> {};

TEST_P(HexText, UpperCaseWithoutLeadingZeros) { EXPECT_EQ(hex_text(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Values, HexText,
                         testing::Values(HexCase{0, "0"}, HexCase{10, "A"}, HexCase{15, "F"}, HexCase{16, "10"},
                                         HexCase{255, "FF"}, HexCase{0x1A2B1, "1A2B1"},
                                         HexCase{0xFFFFFFFF, "FFFFFFFF"}));

}  // namespace
