#pragma once

#include "base/byte_string.hpp"

// The extraction command line for an image path, cut to the 256 bytes the
// command buffer holds.
ByteString extraction_command(const ByteString& image_path);

// Pauses, then runs rk.com on the image and waits until it has left
// original.tmp in the current directory.
void extract_system_bios();
