#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/byte_string.hpp"

// Little-endian fields of `count` bytes (1 to 4), as LZH headers and BIOS
// images keep them. The caller makes sure the field lies within the bytes.

std::uint32_t read_le(std::string_view bytes, std::size_t at, int count);

// Overwrites the field in place.
void write_le(ByteString& bytes, std::size_t at, std::uint32_t value, int count);

// Appends the field.
void append_le(ByteString& bytes, std::uint32_t value, int count);
