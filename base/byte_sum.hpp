#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The 8-bit byte sum (mod 256) that LZH headers and BIOS checksums use.

// Over all bytes.
std::uint8_t sum8(std::string_view bytes);

// Over [from, to), cut at the end of the bytes.
std::uint8_t sum8(std::string_view bytes, std::size_t from, std::size_t to);
