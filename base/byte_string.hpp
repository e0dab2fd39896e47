#pragma once

#include <string>

// All text, file content and command-line values are plain byte strings:
// any byte value may occur, 0x00 included, and nothing is ever converted.
using ByteString = std::string;
