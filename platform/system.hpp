#pragma once

#include <vector>

#include "base/byte_string.hpp"

namespace platform {

// The process command line as one byte string: the program name, then what
// the caller wrote after it. Windows gives it whole; on POSIX it is rebuilt
// from argv, each argument after one space, quoted when empty or spaced.
ByteString process_command_line(int argc, char** argv);

// The command line split into words the way our own tools read it: at runs
// of spaces. Used by rk.com, which gets the extraction command line.
std::vector<ByteString> command_words(int argc, char** argv);

// The byte that separates folders in a path on this platform.
char folder_separator();

// The per-thread working state the program needs before it decides its
// path; false means the process must end with exit code 255.
bool set_up_thread_state();

// Ends the process with this exit code, leaving the terminal as it was.
[[noreturn]] void end_process(int exit_code);

}  // namespace platform
