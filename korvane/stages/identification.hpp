#pragma once

#include <vector>

#include "base/byte_string.hpp"
#include "korvane/io/stage_result.hpp"

struct BiosIdentification {
    ByteString bios_string;   // 28 bytes
    ByteString bios_id;       // 8 bytes
    ByteString bios_message;  // 40 bytes
};

BiosIdentification read_identification();

std::vector<ByteString> identification_block(const BiosIdentification& fields,
                                             const ByteString& image_name);

// Reads the fields and shows them on both channels.
StageResult identify_system_bios();
