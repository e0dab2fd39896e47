#pragma once

#include <vector>

#include "base/byte_string.hpp"

namespace platform {

// A page in a browser starts no processes: the programs a command line may
// name run inside this one. words are the command line's words, the
// program's name first; the result is its exit code.
using InProcessProgram = int (*)(const std::vector<ByteString>& words);

// run_command_and_wait runs program for a command line whose first word
// ends in name (a folder before it does not count).
void add_in_process_program(const ByteString& name, InProcessProgram program);

}  // namespace platform
