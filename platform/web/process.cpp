#include "platform/process.hpp"

#include <fstream>
#include <iostream>
#include <map>
#include <vector>

#include "platform/web/in_process_programs.hpp"

namespace platform {

namespace {

std::map<ByteString, InProcessProgram>& programs() {
    static std::map<ByteString, InProcessProgram> table;
    return table;
}

// The pieces between runs of spaces, as the POSIX build splits a command.
std::vector<ByteString> split_at_spaces(const ByteString& line) {
    std::vector<ByteString> words;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t start = line.find_first_not_of(' ', at);
        if (start == ByteString::npos) break;
        std::size_t end = line.find(' ', start);
        if (end == ByteString::npos) end = line.size();
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

ByteString name_part(const ByteString& path) {
    std::size_t slash = path.rfind('/');
    return slash == ByteString::npos ? path : path.substr(slash + 1);
}

// What a shell reports for a program that aborted (128 + SIGABRT).
constexpr std::uint32_t aborted = 134;

}  // namespace

void add_in_process_program(const ByteString& name, InProcessProgram program) { programs()[name] = program; }

// The page has a single thread: a pause would only freeze it, and nothing
// else is running that could need the time.
void pause_milliseconds(unsigned) {}

CommandRun run_command_into_file(const ByteString& command_buffer, const std::filesystem::path& output_path) {
    std::ofstream output(output_path, std::ios::binary | std::ios::trunc);
    if (!output) return {CommandStart::not_started};
    std::cout.flush();
    std::cerr.flush();
    std::streambuf* const out = std::cout.rdbuf(output.rdbuf());
    std::streambuf* const err = std::cerr.rdbuf(output.rdbuf());
    const CommandRun run = run_command_and_wait(command_buffer);
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    return run;
}

CommandRun run_command_and_wait(const ByteString& command_buffer) {
    const std::vector<ByteString> words = split_at_spaces(command_buffer);
    if (words.empty()) return {CommandStart::not_found};
    const auto found = programs().find(name_part(words[0]));
    if (found == programs().end()) return {CommandStart::not_found};
    // A program that ended by an exception would have ended its process.
    std::uint32_t exit_code = aborted;
    try {
        exit_code = static_cast<std::uint32_t>(found->second(words));
    } catch (...) {
    }
    std::cout.flush();
    std::cerr.flush();
    return {CommandStart::ran, exit_code};
}

}  // namespace platform
