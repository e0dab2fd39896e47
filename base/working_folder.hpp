#pragma once

#include <cstddef>
#include <string_view>

// What korvane, rk.com, readd and korvane-fix agree on about a working
// folder: the names of its files and the command line that has rk.com
// extract the module. Written once here, since each side must match the
// other byte for byte.

constexpr std::string_view module_file_name = "original.tmp";  // the module rk.com extracts
constexpr std::string_view run_log_name = "VRXLOG.TXT";
constexpr std::string_view leftover_name = "BIOS.ROM";  // an extraction's leftover

// The extraction command line: rk.com, asked to have modbin extract the
// image's system module, with the keys that close modbin afterwards:
// "rk.com modbin IMAGE !{ESC}y".
constexpr std::string_view extraction_program = "rk.com";
constexpr std::string_view extraction_tool = "modbin";
constexpr std::string_view extraction_keys = "!{ESC}y";
// What korvane's command buffer holds; a longer command line is cut there.
constexpr std::size_t command_buffer_size = 256;
