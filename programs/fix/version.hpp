#pragma once

#include <string_view>

// The release version, set once in project(korvane VERSION ...) of the top
// CMakeLists.txt; --version shows it.
constexpr std::string_view korvane_fix_version = KORVANE_VERSION;
