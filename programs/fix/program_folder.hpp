#pragma once

#include <filesystem>

#include "base/byte_string.hpp"

// The folder korvane-fix was started from, where korvane, rk.com and readd
// lie beside it. argv0 is the program name as the process got it, as text
// (platform/arguments.hpp).
std::filesystem::path program_folder(const ByteString& argv0);

// A program of ours with this platform's ending: "readd" is "readd.exe" on Windows.
ByteString program_file_name(const ByteString& name);
