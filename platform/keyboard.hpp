#pragma once

namespace platform {

// One console input event as the key wait sees it. Events that are not key
// presses (key releases, mouse, focus, size) come with key_down false.
struct KeyEvent {
    bool key_down = false;
    unsigned char character = 0;  // 0 when the key carries no character
    unsigned scan_code = 0;
};

enum class InputPoll { event, empty, failed };

// False when the process has no console input; the key wait then ends at once.
bool open_key_input();

// Removes the oldest pending input event and hands it over.
InputPoll take_input_event(KeyEvent& event);

// Leaves the console input as it was before open_key_input.
void close_key_input();

}  // namespace platform
