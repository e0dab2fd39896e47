#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_string.hpp"

// Numbers as the programs show them: upper-case hex digits, no "0x".

// No leading zeros; 0 gives "0".
ByteString hex_digits(std::uint64_t value);

// At least `width` digits, zeros in front: hex_digits(0x7, 2) gives "07".
ByteString hex_digits(std::uint64_t value, std::size_t width);

// A position as the user reads it in a hex viewer: hex_digits and "h".
ByteString hex_offset(std::uint64_t value);
