#pragma once

#include <windows.h>

namespace platform {

// Chosen once by set_up_console: where the lines go, and the console input
// buffer that the key wait reads whether or not standard input is redirected.
extern HANDLE console_output;
extern HANDLE console_input;

}  // namespace platform
