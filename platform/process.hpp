#pragma once

#include <cstdint>
#include <filesystem>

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

// The same, but its standard output and error go into the file at
// output_path (made anew; on Windows by its wide name, so that any folder
// holds it) and its input comes from the null device: a program run for
// another, whose lines that one keeps in its log.
CommandRun run_command_into_file(const ByteString& command_buffer, const std::filesystem::path& output_path);

}  // namespace platform
