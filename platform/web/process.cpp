#include "platform/process.hpp"

namespace platform {

// A page starts no programs: korvane-fix runs korvane's fixes and readd's
// rebuild inside itself, and nothing in the page names another program.

// The page has a single thread: a pause would only freeze it, and nothing
// else is running that could need the time.
void pause_milliseconds(unsigned) {}

CommandRun run_command_and_wait(const ByteString&) { return {CommandStart::not_started}; }

}  // namespace platform
