#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/byte_string.hpp"
#include "base/module_fields.hpp"
#include "korvane/io/stage_result.hpp"

// The field contents, in the order of IdentificationFields.
using BiosIdentification = std::array<ByteString, IdentificationFields.size()>;

BiosIdentification read_identification();

// The same fields of a module held in memory, as read_identification reads
// them from a file of these bytes (what lies beyond its end reads as zeros).
BiosIdentification identification_of(std::string_view module);

std::vector<ByteString> identification_block(const BiosIdentification& fields,
                                             const ByteString& image_name);

// Reads the fields and shows them on both channels.
StageResult identify_system_bios();
