#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The identification texts a system BIOS module keeps at fixed places:
// korvane shows them, readd compares them to tell the image's own module.
struct IdentificationField {
    std::string_view line_start;  // how korvane's line for it starts
    std::int64_t position;        // 1-based, in the module
    std::size_t length;
};

// In the order korvane reads and shows them; the message lies before the
// other two in the module.
constexpr std::array<IdentificationField, 3> IdentificationFields{{
    {"BIOS String:  ", 126066, 28},
    {"BIOS ID:      ", 126177, 8},
    {"BIOS Message: ", 123074, 40},
}};
