#include "platform/keyboard.hpp"

namespace platform {

// The page has no console input: a key wait ends at once.
bool open_key_input() { return false; }

InputPoll take_input_event(KeyEvent&) { return InputPoll::failed; }

void close_key_input() {}

}  // namespace platform
