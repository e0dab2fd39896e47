#include "korvane/io/output.hpp"

#include "korvane/io/console_writer.hpp"
#include "korvane/io/file_access.hpp"
#include "base/working_folder.hpp"
#include "platform/console.hpp"
#include "platform/keyboard.hpp"
#include "platform/process.hpp"

namespace {

ConsoleWriter& console() {
    static ConsoleWriter writer{{platform::read_screen_state, platform::write_cells,
                                 platform::scroll_screen_up, platform::move_cursor}};
    return writer;
}

// Shift, Ctrl, Alt and the lock keys alone do not end the key wait.
bool is_modifier_key(unsigned scan_code) {
    switch (scan_code) {
        case 0x1D: case 0x2A: case 0x36: case 0x38: case 0x3A: case 0x45: case 0x46:
            return true;
        default:
            return false;
    }
}

bool ends_key_wait(const platform::KeyEvent& event) {
    if (!event.key_down) return false;
    return event.character != 0 || !is_modifier_key(event.scan_code);
}

}  // namespace

void ConsoleLine(const ByteString& line) { write_console_line(console(), line); }

void LogLine(const ByteString& line) {
    if (!line.empty()) write_bytes(log_file, line);
    write_bytes(log_file, "\r\n");
}

void EchoLine(const ByteString& line) {
    ConsoleLine(line);
    LogLine(line);
}

void EchoBlock(const std::vector<ByteString>& lines) {
    for (const ByteString& line : lines) ConsoleLine(line);
    for (const ByteString& line : lines) LogLine(line);
}

void open_run_log() {
    delete_files(ByteString(run_log_name));
    open_output(log_file, ByteString(run_log_name));
}

void wait_for_key() {
    if (!platform::open_key_input()) return;
    for (;;) {
        platform::pause_milliseconds(1);
        platform::KeyEvent event;
        platform::InputPoll poll;
        while ((poll = platform::take_input_event(event)) == platform::InputPoll::event) {
            if (ends_key_wait(event)) {
                platform::close_key_input();
                return;
            }
        }
        // Console input that cannot be read can never end the wait.
        if (poll == platform::InputPoll::failed) break;
    }
    platform::close_key_input();
}
