#pragma once

namespace platform {

// The key wait puts the terminal into raw mode. Unlike a Windows console, a
// Unix terminal left that way breaks the user's shell, so every way out of
// the process puts the saved modes back first.
bool enter_raw_mode(int terminal_fd);
void restore_terminal_modes();

}  // namespace platform
