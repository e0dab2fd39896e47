#pragma once

#include "base/byte_string.hpp"

namespace platform {

void pause_milliseconds(unsigned milliseconds);

// Starts the command line on this console, in the current directory and
// environment, and waits for it to end, however long it takes. A command
// that cannot be started is skipped without notice.
void run_command_and_wait(const ByteString& command_buffer);

}  // namespace platform
