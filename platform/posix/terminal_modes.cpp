#include "platform/posix/terminal_modes.hpp"

#include <signal.h>
#include <termios.h>

#include <initializer_list>

namespace platform {

namespace {

volatile sig_atomic_t saved_fd = -1;
struct termios saved_modes;

void restore_and_die(int signal_number) {
    restore_terminal_modes();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

}  // namespace

bool enter_raw_mode(int terminal_fd) {
    struct termios modes;
    if (tcgetattr(terminal_fd, &modes) != 0) return false;
    saved_modes = modes;
    saved_fd = terminal_fd;
    for (int signal_number : {SIGHUP, SIGTERM}) signal(signal_number, restore_and_die);
    // No line input, no echo, and Ctrl+C or Ctrl+\ arrive as bytes 3 and 0x1C.
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    // TCSANOW keeps type-ahead: a key pressed before the wait still counts.
    return tcsetattr(terminal_fd, TCSANOW, &modes) == 0;
}

void restore_terminal_modes() {
    int fd = saved_fd;
    if (fd < 0) return;
    saved_fd = -1;
    tcsetattr(fd, TCSANOW, &saved_modes);
}

}  // namespace platform
