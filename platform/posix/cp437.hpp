#pragma once

#include <array>
#include <string_view>

namespace platform {

// UTF-8 text of the code page 437 glyph of every byte; 0x00 shows as a blank.
extern const std::array<std::string_view, 256> cp437_glyphs;

}  // namespace platform
