#pragma once

#include <string_view>

// The one place the version is written; --version shows it.
constexpr std::string_view korvane_fix_version = "1.0.0";
