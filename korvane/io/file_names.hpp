#pragma once

#include <string_view>

// The files of a run, all in the current directory.
constexpr std::string_view module_file_name = "original.tmp";  // the module rk.com extracts
constexpr std::string_view run_log_name = "VRXLOG.TXT";
constexpr std::string_view leftover_name = "BIOS.ROM";  // deleted at the end of a run
