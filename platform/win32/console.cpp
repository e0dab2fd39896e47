/*
 * Draws character cells straight into the Windows console's screen buffer and reports its cursor
 * and size. set_up_console must run first: it picks the output handle that the drawing, scrolling
 * and cursor functions share, and until then that handle is invalid. Text is placed by explicit
 * coordinates, so writing cells leaves the cursor where it was and move_cursor has to set it
 * separately.
 */
#include "platform/console.hpp"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/win32/console_handles.hpp"

namespace platform {

HANDLE console_output = INVALID_HANDLE_VALUE;
HANDLE console_input = INVALID_HANDLE_VALUE;

namespace {

constexpr WORD grey_on_black = 0x07;
constexpr DWORD processed_output_with_wrap = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
// Older consoles refuse one WriteConsoleOutputA of more than 64 KiB.
constexpr std::size_t cells_per_write = 8000;

// Returning TRUE marks the event as handled, so for Ctrl+C and Ctrl+Break the default handler,
// which would end the process, is not reached.
BOOL WINAPI answer_control_event(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT;
}

bool is_console(HANDLE handle) {
    DWORD mode;
    // GetConsoleMode fails on a file or a pipe, which is how redirection shows.
    return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void set_up_console() {
    HANDLE standard_error = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE standard_input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE standard_output = GetStdHandle(STD_OUTPUT_HANDLE);
    // CONIN$ names the console's own input, so this handle reads keys even when standard input is
    // redirected.
    console_input = CreateFileA("CONIN$", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    // Nothing ever goes into a redirected standard output.
    console_output = is_console(standard_output) ? standard_output : standard_error;
    SetConsoleMode(console_output, processed_output_with_wrap);
    // The handler comes first: once the input mode reads 0, no control
    // event can end the program any more.
    SetConsoleCtrlHandler(answer_control_event, TRUE);
    // Ctrl+C becomes an ordinary key; fails quietly when input is redirected.
    SetConsoleMode(standard_input, 0);
}

bool read_screen_state(ScreenState& state) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    // On failure state is left untouched. Width and height are those of the whole screen buffer,
    // which can be larger than the visible window.
    if (!GetConsoleScreenBufferInfo(console_output, &info)) return false;
    state.cursor_x = info.dwCursorPosition.X;
    state.cursor_y = info.dwCursorPosition.Y;
    state.width = info.dwSize.X;
    state.height = info.dwSize.Y;
    return true;
}

void write_cells(int x, int y, std::string_view bytes) {
    while (!bytes.empty()) {
        // 20000 bytes go out as 8000, 8000 and 4000 cells, with x moving on by each count while y
        // stays the same.
        std::size_t count = std::min(bytes.size(), cells_per_write);
        std::vector<CHAR_INFO> cells(count);
        for (std::size_t i = 0; i < count; ++i) {
            cells[i].Char.AsciiChar = bytes[i];
            cells[i].Attributes = grey_on_black;
        }
        COORD size{static_cast<SHORT>(count), 1};
        // The rectangle's edges are inclusive, hence the - 1: 80 cells from x = 0 end at column
        // 79. Cells beyond the buffer's edge are clipped, not wrapped to the next row.
        SMALL_RECT place{static_cast<SHORT>(x), static_cast<SHORT>(y),
                         static_cast<SHORT>(x + static_cast<int>(count) - 1), static_cast<SHORT>(y)};
        WriteConsoleOutputA(console_output, cells.data(), size, COORD{0, 0}, &place);
        x += static_cast<int>(count);
        bytes.remove_prefix(count);
    }
}

void scroll_screen_up() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console_output, &info)) return;
    // Everything but row 0 moves up one row: in a buffer 25 rows high, rows 1 to 24 land on 0 to
    // 23, and row 24 is filled with blank. The cursor does not move.
    SMALL_RECT whole{0, 1, static_cast<SHORT>(info.dwSize.X - 1), static_cast<SHORT>(info.dwSize.Y - 1)};
    CHAR_INFO blank;
    blank.Char.AsciiChar = ' ';
    blank.Attributes = grey_on_black;
    ScrollConsoleScreenBufferA(console_output, &whole, nullptr, COORD{0, 0}, &blank);
}

void move_cursor(int x, int y) {
    SetConsoleCursorPosition(console_output, COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)});
}

bool console_is_this_programs_own() {
    // A shell shares its console: then at least two processes are attached.
    DWORD processes[2];
    // The call returns the number of attached processes even when the array is too small for them,
    // so two slots are enough. A failure returns 0 and gives false.
    return GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace platform
