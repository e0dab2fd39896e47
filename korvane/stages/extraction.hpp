#pragma once

#include <cstddef>
#include <string_view>

#include "base/byte_string.hpp"
#include "base/working_folder.hpp"
#include "korvane/io/stage_result.hpp"


// The extraction command line for an image path, cut to the command buffer.
ByteString extraction_command(const ByteString& image_path);

// Pauses, then runs rk.com on the image and waits until it has left
// original.tmp in the current directory. Stopped, with the reason shown,
// when rk.com cannot be run or fails, or leaves no module that can be read:
// nothing may then be checked, since it would be a module of another image
// or none at all.
StageResult extract_system_bios();
