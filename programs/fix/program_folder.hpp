#pragma once

#include <filesystem>

#include "base/byte_string.hpp"

// The folder korvane-fix was started from, where its sets lie beside it (or
// in ../share/korvane). argv0 is the program name as the process got it, as text
// (platform/arguments.hpp).
std::filesystem::path program_folder(const ByteString& argv0);

