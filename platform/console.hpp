#pragma once

#include <string_view>

namespace platform {

// Cursor (column x, row y, both from 0) and the size of the screen buffer.
struct ScreenState {
    int cursor_x = 0;
    int cursor_y = 0;
    int width = 0;
    int height = 0;
};

// Once at process start: choose the console output, set the console modes
// and make Ctrl+C and Ctrl+Break harmless.
void set_up_console();

// False when there is no console to write to.
bool read_screen_state(ScreenState& state);

// Stores one cell per byte, each light grey on black, into row y from
// column x on. No byte is interpreted and the cursor does not move.
void write_cells(int x, int y, std::string_view bytes);

// Moves rows 1 to H-1 up by one; the bottom row becomes grey-on-black blanks.
void scroll_screen_up();

void move_cursor(int x, int y);

// True when this program's console was made for it alone (started from
// Explorer, for instance, by dropping a file on it): the window closes
// when the program ends. False for a console shared with a shell.
bool console_is_this_programs_own();

}  // namespace platform
