// The small helpers of base that every program's output and every header
// field goes through.

#include <gtest/gtest.h>

#include <string>

#include "base/byte_sum.hpp"
#include "base/hex_digits.hpp"
#include "base/little_endian.hpp"

namespace {

struct HexCase {
    std::uint64_t value;
    std::size_t width;
    const char* text;
};

class HexDigits : public testing::TestWithParam<HexCase> {};

TEST_P(HexDigits, UpperCaseAndAtLeastTheWidth) {
    EXPECT_EQ(hex_digits(GetParam().value, GetParam().width), GetParam().text);
    if (GetParam().width == 1) {
        EXPECT_EQ(hex_digits(GetParam().value), GetParam().text);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, HexDigits,
                         testing::Values(HexCase{0, 1, "0"}, HexCase{0xAB, 1, "AB"}, HexCase{0x1A2B1, 1, "1A2B1"},
                                         HexCase{0x100000000, 1, "100000000"}, HexCase{0, 2, "00"},
                                         HexCase{7, 2, "07"}, HexCase{0xFF, 2, "FF"}, HexCase{0x123, 2, "123"},
                                         HexCase{0x5A, 16, "000000000000005A"}));

TEST(HexOffset, IsTheDigitsAndH) {
    EXPECT_EQ(hex_offset(0), "0h");
    EXPECT_EQ(hex_offset(0x20000), "20000h");
}

TEST(LittleEndian, ReadsWritesAndAppendsEachWidth) {
    const std::string bytes("\x12\x34\x56\x78\x9A", 5);
    EXPECT_EQ(read_le(bytes, 0, 1), 0x12u);
    EXPECT_EQ(read_le(bytes, 1, 2), 0x5634u);
    EXPECT_EQ(read_le(bytes, 1, 4), 0x9A785634u);
    std::string field(6, '\0');
    write_le(field, 1, 0xA1B2C3D4, 4);
    EXPECT_EQ(field, std::string("\0\xD4\xC3\xB2\xA1\0", 6));
    write_le(field, 0, 0x1FF, 1);  // only the low byte fits
    EXPECT_EQ(field[0], '\xFF');
    std::string appended;
    append_le(appended, 0x0102, 2);
    append_le(appended, 0xDEADBEEF, 4);
    EXPECT_EQ(appended, std::string("\x02\x01\xEF\xBE\xAD\xDE", 6));
}

TEST(ByteSum, WrapsAtEightBitsAndStopsAtTheEnd) {
    const std::string bytes("\xFF\x02\x10", 3);
    EXPECT_EQ(sum8(bytes), 0x11);
    EXPECT_EQ(sum8(bytes, 0, 2), 0x01);
    EXPECT_EQ(sum8(bytes, 1, 100), 0x12);  // a range past the end is cut there
    EXPECT_EQ(sum8(bytes, 2, 2), 0);
    EXPECT_EQ(sum8(bytes, 5, 9), 0);
}

}  // namespace
