#pragma once

#include <vector>

#include "base/byte_string.hpp"

// rk.com modbin IMAGE !{ESC}y: leaves the system BIOS module of IMAGE in
// the current folder as original.tmp. IMAGE is an LZH BIOS image, whose
// system module is decoded, or an already extracted module, which is
// copied. On any fault it says why in one line on stderr, leaves no
// original.tmp and returns 1.
int run_rk(const std::vector<ByteString>& words);
