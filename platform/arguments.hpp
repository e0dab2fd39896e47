#pragma once

#include <filesystem>
#include <vector>

#include "base/byte_string.hpp"

namespace platform {

// The text of a program that names files in what it prints and logs
// (korvane-fix): on Windows UTF-8, made from and into the wide names, so
// that every name of characters comes through whatever the ANSI code page;
// on POSIX a name's bytes as they are. The classic programs do not
// use it: they keep the ANSI calls.

// The program's words, its own name first: on Windows the wide command
// line as CommandLineToArgvW splits it; on POSIX argv.
std::vector<ByteString> program_arguments(int argc, char** argv);

// A name in that text as a path, and a path as that text. On Windows a
// UTF-16 surrogate without its pair (no character) becomes U+FFFD.
std::filesystem::path path_of_text(const ByteString& text);
ByteString text_of_path(const std::filesystem::path& path);

// The running program's own file, as the system names it; empty where it
// does not say (then argv[0] is all there is).
std::filesystem::path running_program_file();

// From here on, text written to std::cout and std::cerr shows on a console
// as the characters it stands for, whatever the console's code page. Where
// either goes into a file or a pipe, its bytes go there unchanged: UTF-8 on
// Windows, the bytes the Linux build writes and the log holds, and the one
// encoding that holds every name.
void show_text_on_console();

}  // namespace platform
