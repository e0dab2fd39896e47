#include "platform/system.hpp"

#include <cstdlib>

#include "platform/posix/terminal_modes.hpp"

namespace platform {

namespace {

// Quoted when empty or spaced, so the command-line rules read it back as one parameter.
ByteString as_command_line_word(const ByteString& word) {
    if (word.empty() || word.find(' ') != ByteString::npos) return '"' + word + '"';
    return word;
}

}  // namespace

ByteString process_command_line(int argc, char** argv) {
    ByteString line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) line += ' ';
        line += as_command_line_word(argv[i]);
    }
    return line;
}

std::vector<ByteString> command_words(int argc, char** argv) {
    return std::vector<ByteString>(argv, argv + argc);
}

char folder_separator() { return '/'; }

bool set_up_thread_state() { return true; }

void end_process(int exit_code) {
    restore_terminal_modes();
    std::exit(exit_code);
}

}  // namespace platform
