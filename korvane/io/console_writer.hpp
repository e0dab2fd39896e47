#pragma once

#include <functional>
#include <string_view>

#include "platform/console.hpp"

// The few things the writer needs from a screen; the console binds them to
// the real screen buffer, the tests to a grid in memory.
struct Screen {
    std::function<bool(platform::ScreenState&)> read_state;
    std::function<void(int x, int y, std::string_view cells)> write_cells;
    std::function<void()> scroll_up;
    std::function<void(int x, int y)> move_cursor;
};

// The only state kept between lines: text filled the last cell of the last
// row and the scroll this calls for has not been made yet.
struct ConsoleWriter {
    Screen screen;
    bool scroll_pending = false;
};

// Writes the line at the cursor, one cell per byte, then ends the line.
void write_console_line(ConsoleWriter& writer, std::string_view line);
