#include "platform/keyboard.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "platform/posix/terminal_modes.hpp"

namespace platform {

namespace {

constexpr char escape = 0x1B;
// The bytes of one escape sequence arrive together; wait this long for the rest.
constexpr int sequence_gap_ms = 30;

int keyboard_fd = -1;
std::string pending;  // bytes of the key being read

enum class Fill { got_bytes, nothing, failed };

Fill read_more(int timeout_ms) {
    if (timeout_ms > 0) {
        struct pollfd watch {keyboard_fd, POLLIN, 0};
        if (poll(&watch, 1, timeout_ms) <= 0) return Fill::nothing;
    }
    // One byte at a time: keys typed ahead beyond the one that ends the
    // wait stay in the terminal for whoever reads next.
    char byte;
    ssize_t count = ::read(keyboard_fd, &byte, 1);
    if (count == 1) {
        pending += byte;
        return Fill::got_bytes;
    }
    if (count == 0 || errno == EAGAIN || errno == EINTR) return Fill::nothing;
    return Fill::failed;  // the terminal is gone
}

bool is_final_byte(char byte) { return byte >= 0x40 && byte <= 0x7E; }

// True while the escape sequence at the front of pending may still go on.
bool sequence_unfinished() {
    if (pending.size() == 1) return true;
    if (pending[1] == 'O') return pending.size() < 3;
    if (pending[1] != '[') return false;
    for (std::size_t at = 2; at < pending.size(); ++at)
        if (is_final_byte(pending[at])) return false;
    return true;
}

// Length of the escape sequence at the front of pending: ESC [ ... final,
// ESC O x, ESC and one more byte (Alt+key), or a lone ESC.
std::size_t sequence_length() {
    if (pending.size() < 2) return 1;
    if (pending[1] == 'O') return pending.size() >= 3 ? 3 : 2;
    if (pending[1] != '[') return 2;
    for (std::size_t at = 2; at < pending.size(); ++at)
        if (is_final_byte(pending[at])) return at + 1;
    return pending.size();
}

}  // namespace

bool open_key_input() {
    keyboard_fd = ::open("/dev/tty", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (keyboard_fd < 0) return false;
    if (!enter_raw_mode(keyboard_fd)) {
        ::close(keyboard_fd);
        keyboard_fd = -1;
        return false;
    }
    return true;
}

InputPoll take_input_event(KeyEvent& event) {
    if (keyboard_fd < 0) return InputPoll::failed;
    if (pending.empty()) {
        Fill fill = read_more(0);
        if (fill == Fill::failed) return InputPoll::failed;
        if (fill == Fill::nothing) return InputPoll::empty;
    }
    event = KeyEvent{true, static_cast<unsigned char>(pending[0]), 0};
    if (pending[0] != escape) {
        pending.erase(0, 1);
        return InputPoll::event;
    }
    // An arrow or function key sends a sequence: one key press, no character.
    while (sequence_unfinished())
        if (read_more(sequence_gap_ms) != Fill::got_bytes) break;
    std::size_t length = sequence_length();
    if (length > 1) event.character = 0;
    pending.erase(0, length);
    return InputPoll::event;
}

void close_key_input() {
    if (keyboard_fd < 0) return;
    restore_terminal_modes();
    ::close(keyboard_fd);
    keyboard_fd = -1;
    pending.clear();
}

}  // namespace platform
