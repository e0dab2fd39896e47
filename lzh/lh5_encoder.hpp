#pragma once

#include <string_view>

#include "base/byte_string.hpp"

namespace lzh {

// Compresses data into an -lh5- stream (the member's data, no header).
// Optimal parsing under per-block costs, blocks split where it pays; the
// same data always gives the same bytes.
ByteString encode_lh5(std::string_view data);

}  // namespace lzh
