#pragma once

#include <string_view>

// The lines korvane's run opens and closes with, on the console and in its log.
constexpr std::string_view banner = "Varnex   by the korvane developers <korvane@users.noreply.invalid>";
constexpr std::string_view extraction_notice = "We will extract the ORIGINAL.TMP file now.";
constexpr std::string_view done_notice = "DONE. Please readd ORIGINAL.TMP back into the BIOS file ;)";
