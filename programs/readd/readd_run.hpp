#pragma once

#include <vector>

#include "base/byte_string.hpp"

// readd IMAGE [OUTPUT]: puts original.tmp of the working folder back into
// IMAGE as a new image file. Refusals are one line on stderr and exit code
// 1; success reports what changed and returns 0.
int run_readd(const std::vector<ByteString>& arguments);
