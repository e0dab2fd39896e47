#pragma once

#include <vector>

#include "driver/byte_string.hpp"

// rk.com modbin IMAGE !{ESC}y: leaves the system BIOS module of IMAGE in
// the current folder as original.tmp. Returns the exit code.
int run_rk(const std::vector<ByteString>& words);
