#include "platform/console.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/posix/cp437.hpp"

namespace platform {

namespace {

constexpr int no_terminal = -1;
constexpr int default_width = 80;
constexpr int default_height = 25;

// The terminal offers no way to read the cursor back cheaply, so the column
// is tracked here; the row is always taken as the bottom one, where a
// scrolling terminal writes.
int console_fd = no_terminal;
int column = 0;

// A pipe or a file on standard output gets the lines as plain text: each
// line its glyphs and a line feed, with no colours and no cursor moves.
// It is a screen as wide as any line, so nothing wraps.
bool plain_text = false;
constexpr int plain_text_width = 0x7FFFFFFF;

constexpr std::string_view grey_on_black = "\x1b[0;37;40m";
constexpr std::string_view plain = "\x1b[0m";

void emit(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(console_fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // a lost console line is not reported
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void go_to_column(std::string& out, int x) {
    if (x == column) return;
    out += '\r';
    if (x > 0) out += "\x1b[" + std::to_string(x) + "C";
    column = x;
}

}  // namespace

void set_up_console() {
    if (isatty(STDOUT_FILENO)) {
        console_fd = STDOUT_FILENO;
    } else if (fcntl(STDOUT_FILENO, F_GETFL) != -1) {
        console_fd = STDOUT_FILENO;
        plain_text = true;
    } else if (isatty(STDERR_FILENO)) {
        console_fd = STDERR_FILENO;
    }
    // Ctrl+C and Ctrl+\ must not stop a run, nor the extraction command,
    // which inherits these settings.
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
}

bool read_screen_state(ScreenState& state) {
    if (console_fd == no_terminal) return false;
    if (plain_text) {
        state = {column, 0, plain_text_width, 1};
        return true;
    }
    struct winsize size {};
    bool known = ioctl(console_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
    state.width = known ? size.ws_col : default_width;
    state.height = known ? size.ws_row : default_height;
    state.cursor_x = column;
    state.cursor_y = state.height - 1;
    return true;
}

void write_cells(int x, int, std::string_view bytes) {
    if (console_fd == no_terminal || bytes.empty()) return;
    std::string out;
    if (plain_text) {
        for (unsigned char byte : bytes) out += cp437_glyphs[byte];
        emit(out);
        column = x + static_cast<int>(bytes.size());
        return;
    }
    go_to_column(out, x);
    out += grey_on_black;
    for (unsigned char byte : bytes) out += cp437_glyphs[byte];
    out += plain;
    emit(out);
    column = x + static_cast<int>(bytes.size());
}

void scroll_screen_up() {
    if (console_fd == no_terminal) return;
    if (plain_text) {
        emit("\n");
        column = 0;
        return;
    }
    std::string out(grey_on_black);
    out += "\r\n";
    out += plain;
    emit(out);
    column = 0;
}

void move_cursor(int x, int) {
    if (console_fd == no_terminal) return;
    if (plain_text) {
        column = x;
        return;
    }
    std::string out;
    go_to_column(out, x);
    emit(out);
}

// A terminal outlives the programs started in it.
bool console_is_this_programs_own() { return false; }

}  // namespace platform
