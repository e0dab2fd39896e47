// The rebuild's last check: bytes outside the places it may change are the
// original's. Each case changes some bytes of a 40-byte image.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/readd/unexpected_change.hpp"

namespace {

TEST(UnexpectedChange, FindsTheFirstChangeOutsideThePlacesThatMay) {
    struct Case {
        const char* name;
        std::vector<std::size_t> changed;
        ChangeRanges may_change;
        std::size_t expected;  // 40: none
    };
    const Case cases[] = {
        {"nothing_changed", {}, {}, 40},
        {"first_byte", {0}, {}, 0},
        {"last_byte", {39}, {{0, 39}}, 39},
        {"inside_a_range", {10, 19}, {{10, 20}}, 40},
        {"just_before_a_range", {9}, {{10, 20}}, 9},
        {"just_after_a_range", {20}, {{10, 20}}, 20},
        {"ranges_out_of_order", {5, 25, 31}, {{24, 30}, {2, 8}}, 31},
        {"overlapping_ranges", {12, 17, 22}, {{10, 18}, {15, 23}}, 40},
        {"range_inside_another", {14, 19}, {{10, 20}, {12, 15}}, 40},
        {"lowest_of_several", {33, 3, 21}, {{20, 22}}, 3},
        {"range_past_the_end", {36}, {{35, 60}}, 40},
    };
    const std::string old_image = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    for (const Case& c : cases) {
        std::string new_image = old_image;
        for (std::size_t at : c.changed) new_image[at] = '#';
        EXPECT_EQ(first_unexpected_change(old_image, new_image, c.may_change), c.expected) << c.name;
    }
}

}  // namespace
