#include "korvane/io/console_writer.hpp"

#include <algorithm>

namespace {

void scroll(ConsoleWriter& writer) {
    writer.scroll_pending = false;
    writer.screen.scroll_up();
}

void write_text(ConsoleWriter& writer, std::string_view text) {
    platform::ScreenState state;
    if (!writer.screen.read_state(state) || state.width <= 0 || state.height <= 0) return;
    int x = std::min(state.cursor_x, state.width);
    int y = state.cursor_y;
    const int last_row = state.height - 1;
    while (!text.empty()) {
        if (writer.scroll_pending) scroll(writer);
        if (x < state.width) {
            std::size_t room = static_cast<std::size_t>(state.width - x);
            std::string_view piece = text.substr(0, std::min(room, text.size()));
            writer.screen.write_cells(x, y, piece);
            x += static_cast<int>(piece.size());
            text.remove_prefix(piece.size());
        }
        if (x >= state.width) {
            x = 0;
            if (y >= last_row)
                writer.scroll_pending = true;
            else
                ++y;
        }
    }
    // The pending scroll waits for the next text or line end.
    writer.screen.move_cursor(x, y);
}

void end_line(ConsoleWriter& writer) {
    platform::ScreenState state;
    if (!writer.screen.read_state(state) || state.height <= 0) return;
    const int last_row = state.height - 1;
    if (state.cursor_y < last_row) {
        writer.scroll_pending = false;
        writer.screen.move_cursor(0, state.cursor_y + 1);
        return;
    }
    if (writer.scroll_pending) scroll(writer);
    scroll(writer);
    writer.screen.move_cursor(0, last_row);
}

}  // namespace

void write_console_line(ConsoleWriter& writer, std::string_view line) {
    if (!line.empty()) write_text(writer, line);
    end_line(writer);
}
