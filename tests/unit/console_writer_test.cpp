#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/io/console_writer.hpp"

namespace {

// A screen buffer in memory: a grid of cells (byte and attribute).
struct Grid {
    int width, height;
    int x = 0, y = 0;
    std::vector<std::string> text;
    std::vector<std::string> colour;
    int scrolls = 0;

    Grid(int w, int h) : width(w), height(h), text(h, std::string(w, '.')), colour(h, std::string(w, '?')) {}

    ConsoleWriter writer() {
        return ConsoleWriter{Screen{
            [this](platform::ScreenState& s) {
                s = {x, y, width, height};
                return true;
            },
            [this](int cx, int cy, std::string_view cells) {
                ASSERT_LE(cx + static_cast<int>(cells.size()), width) << "a write must stay in its row";
                text[cy].replace(cx, cells.size(), cells);
                colour[cy].replace(cx, cells.size(), std::string(cells.size(), '\x07'));
            },
            [this] {
                ++scrolls;
                text.erase(text.begin());
                colour.erase(colour.begin());
                text.push_back(std::string(width, ' '));
                colour.push_back(std::string(width, '\x07'));
            },
            [this](int cx, int cy) { x = cx, y = cy; }}};
    }
};

TEST(ConsoleWriter, LinesGoDownTheRowsAndLongOnesWrap) {
    Grid grid(8, 4);
    ConsoleWriter writer = grid.writer();
    write_console_line(writer, "abc");
    write_console_line(writer, "0123456789");
    EXPECT_EQ(grid.text, (std::vector<std::string>{"abc.....", "01234567", "89......", "........"}));
    EXPECT_EQ(grid.x, 0);
    EXPECT_EQ(grid.y, 3);
    EXPECT_EQ(grid.colour[1], std::string(8, '\x07'));
    EXPECT_EQ(grid.scrolls, 0);
}

TEST(ConsoleWriter, LineExactlyAsWideAsTheScreenLeavesAnEmptyRow) {
    Grid grid(8, 4);
    ConsoleWriter writer = grid.writer();
    write_console_line(writer, "ABCDEFGH");
    write_console_line(writer, "x");
    EXPECT_EQ(grid.text, (std::vector<std::string>{"ABCDEFGH", "........", "x.......", "........"}));
}

TEST(ConsoleWriter, EmptyLineOnlyMovesTheCursor) {
    Grid grid(8, 4);
    grid.x = 3;
    ConsoleWriter writer = grid.writer();
    write_console_line(writer, "");
    EXPECT_EQ(grid.text[0], "........");
    EXPECT_EQ(grid.x, 0);
    EXPECT_EQ(grid.y, 1);
}

TEST(ConsoleWriter, CarriesOnWhereSomeoneElseLeftTheCursor) {
    Grid grid(8, 4);
    grid.x = 5;
    grid.y = 1;
    ConsoleWriter writer = grid.writer();
    write_console_line(writer, "wxyz");
    EXPECT_EQ(grid.text[1], ".....wxy");
    EXPECT_EQ(grid.text[2], "z.......");
}

TEST(ConsoleWriter, EveryLineEndOnTheLastRowScrollsWithABlankGreyRow) {
    Grid grid(8, 3);
    ConsoleWriter writer = grid.writer();
    for (const char* line : {"one", "two", "three", "four"}) write_console_line(writer, line);
    EXPECT_EQ(grid.text, (std::vector<std::string>{"three...", "four    ", "        "}));
    EXPECT_EQ(grid.colour[2], std::string(8, '\x07'));
    EXPECT_EQ(grid.scrolls, 2);
    EXPECT_EQ(grid.y, 2);
}

TEST(ConsoleWriter, TextFillingTheLastCellScrollsOnlyWhenMoreComes) {
    Grid grid(4, 2);
    grid.y = 1;
    ConsoleWriter writer = grid.writer();
    // Exactly as wide on the last row: the pending scroll plus the line end's own.
    write_console_line(writer, "WXYZ");
    EXPECT_EQ(grid.text, (std::vector<std::string>{"    ", "    "}));
    EXPECT_EQ(grid.scrolls, 2);

    Grid wrapped(4, 2);
    wrapped.y = 1;
    ConsoleWriter second = wrapped.writer();
    write_console_line(second, "abcdef");
    EXPECT_EQ(wrapped.text, (std::vector<std::string>{"ef  ", "    "}));
    EXPECT_EQ(wrapped.scrolls, 2);
}

TEST(ConsoleWriter, EveryByteTakesOneCell) {
    Grid grid(8, 2);
    ConsoleWriter writer = grid.writer();
    write_console_line(writer, std::string("\t\r\n\a\0x", 6));
    EXPECT_EQ(grid.text[0], std::string("\t\r\n\a\0x..", 8));
}

TEST(ConsoleWriter, NoConsoleLosesTheLineQuietly) {
    ConsoleWriter writer{Screen{[](platform::ScreenState&) { return false; },
                                [](int, int, std::string_view) { FAIL(); }, [] { FAIL(); },
                                [](int, int) { FAIL(); }}};
    write_console_line(writer, "lost");
}

}  // namespace
