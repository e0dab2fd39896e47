#include "platform/console.hpp"

#include <iostream>
#include <string>

#include "platform/posix/cp437.hpp"

namespace platform {

namespace {

// The page shows the lines as text, as the POSIX build writes them to a
// pipe: each line its glyphs and a line feed, on a screen as wide as any
// line, so nothing wraps.
constexpr int text_width = 0x7FFFFFFF;
int column = 0;

}  // namespace

void set_up_console() {}

bool read_screen_state(ScreenState& state) {
    state = {column, 0, text_width, 1};
    return true;
}

void write_cells(int x, int, std::string_view bytes) {
    std::string out;
    for (unsigned char byte : bytes) out += cp437_glyphs[byte];
    std::cout << out;
    column = x + static_cast<int>(bytes.size());
}

void scroll_screen_up() {
    std::cout << '\n';
    column = 0;
}

void move_cursor(int x, int) { column = x; }

bool console_is_this_programs_own() { return false; }

}  // namespace platform
