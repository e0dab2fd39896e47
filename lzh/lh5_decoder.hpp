#pragma once

#include <cstddef>
#include <string_view>

#include "base/byte_string.hpp"

namespace lzh {

struct Lh5Decoded {
    ByteString data;
    ByteString fault;  // empty when the stream decoded to exactly original_size bytes
};

// Decodes an -lh5- stream that must yield original_size bytes from within
// `packed`. Any stream, however damaged, ends in a fault, never a read or
// write out of bounds.
Lh5Decoded decode_lh5(std::string_view packed, std::size_t original_size);

}  // namespace lzh
