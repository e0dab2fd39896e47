#include "platform/keyboard.hpp"

#include <windows.h>

#include "platform/win32/console_handles.hpp"

namespace platform {

bool open_key_input() { return console_input != INVALID_HANDLE_VALUE; }

InputPoll take_input_event(KeyEvent& event) {
    INPUT_RECORD record;
    DWORD count = 0;
    // Look first, so that an empty buffer never blocks the poll.
    if (!PeekConsoleInputA(console_input, &record, 1, &count)) return InputPoll::failed;
    if (count == 0) return InputPoll::empty;
    if (!ReadConsoleInputA(console_input, &record, 1, &count) || count == 0) return InputPoll::failed;
    event = KeyEvent{};
    if (record.EventType == KEY_EVENT) {
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        event.key_down = key.bKeyDown != 0;
        event.character = static_cast<unsigned char>(key.uChar.AsciiChar);
        event.scan_code = key.wVirtualScanCode;
    }
    return InputPoll::event;
}

// The console input handle stays open for the rest of the process; the
// modes were never changed through it.
void close_key_input() {}

}  // namespace platform
