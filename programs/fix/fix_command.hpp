#pragma once

#include <vector>

#include "base/byte_string.hpp"

// korvane-fix with its arguments (the program name not among them):
// --help, --version, --check IMAGE..., or IMAGE [OUTPUT] [--set NAME].
// The words are text as platform/arguments.hpp gives it (UTF-8 on Windows).
// Returns the exit code: 0 done, 1 refused or an image not checked.
int run_korvane_fix(const std::vector<ByteString>& arguments, const ByteString& argv0);
