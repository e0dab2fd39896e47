#include "platform/arguments.hpp"

#include <system_error>

namespace platform {

std::vector<ByteString> program_arguments(int argc, char** argv) {
    return std::vector<ByteString>(argv, argv + argc);
}

// Names are bytes: nothing is converted either way.
std::filesystem::path path_of_text(const ByteString& text) { return std::filesystem::path(text); }

ByteString text_of_path(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path running_program_file() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self;
}

// A terminal shows the bytes itself, in its own character set.
void show_text_on_console() {}

}  // namespace platform
