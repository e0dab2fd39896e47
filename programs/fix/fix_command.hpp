#pragma once

#include <vector>

#include "base/byte_string.hpp"

// Shown when korvane-fix has a console of its own (an image dropped on it
// in Explorer), before it waits for a key.
constexpr const char* close_prompt = "Press a key to close this window.";

// korvane-fix with its arguments (the program name not among them):
// --help, --version, --check IMAGE..., or IMAGE [OUTPUT] [--set NAME].
// The words are text as platform/arguments.hpp gives it (UTF-8 on Windows).
// Returns the exit code: 0 done, 1 refused or an image not checked.
int run_korvane_fix(const std::vector<ByteString>& arguments, const ByteString& argv0);
