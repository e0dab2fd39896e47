#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/byte_string.hpp"
#include "korvane/io/stage_result.hpp"

// One field of the identification block: the text its line starts with,
// and where it lies in original.tmp (1-based position) and how long it is.
struct IdentificationField {
    std::string_view line_start;
    std::int64_t position;
    std::size_t length;
};

// In the order they are read and shown; the message lies before the other
// two in the file.
constexpr std::array<IdentificationField, 3> IdentificationFields{{
    {"BIOS String:  ", 126066, 28},
    {"BIOS ID:      ", 126177, 8},
    {"BIOS Message: ", 123074, 40},
}};

// The field contents, in the order of IdentificationFields.
using BiosIdentification = std::array<ByteString, IdentificationFields.size()>;

BiosIdentification read_identification();

std::vector<ByteString> identification_block(const BiosIdentification& fields,
                                             const ByteString& image_name);

// Reads the fields and shows them on both channels.
StageResult identify_system_bios();
