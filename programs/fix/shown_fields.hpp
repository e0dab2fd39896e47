#pragma once

#include "base/byte_string.hpp"

// Two of the fields korvane shows for a module, at the places its
// identification stage reads them.
struct ShownFields {
    ByteString bios_string;
    ByteString bios_id;
};

// Read as korvane reads them (bytes past the module's end are zeros);
// trailing spaces and zeros are dropped and other unprintable bytes become '.'.
ShownFields read_shown_fields(const ByteString& module);
