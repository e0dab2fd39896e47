#pragma once

#include <cstdint>

#include "base/byte_string.hpp"

namespace platform {

void pause_milliseconds(unsigned milliseconds);

enum class CommandStart { ran, not_found, not_started };

struct CommandRun {
    CommandStart start = CommandStart::not_started;
    std::uint32_t exit_code = 0;  // when it ran; a program ended by a signal counts as failed
};

// Starts the command line on this console, in the current directory and
// environment, and waits for it to end, however long it takes.
CommandRun run_command_and_wait(const ByteString& command_buffer);

}  // namespace platform
