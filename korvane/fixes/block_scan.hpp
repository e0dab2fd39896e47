#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/byte_string.hpp"

// A module's bytes as a string, as tests and tools build one. A run holds
// the module it loads as a WholeFile (korvane/io/file_access.hpp), never
// filled before its read, and scans and patches it through views.
using BiosImage = ByteString;

// A 1-based position in the image; 0 means no occurrence.
using ScanPosition = std::int32_t;

// The 1-based start of the last occurrence of block among start positions
// 1 to N-M (one that ends on the image's last byte is never found), or 0.
// It runs the AVX2 kernel where the CPU has AVX2, else the portable one
// (block_scan_kernels.hpp); both give the same positions.
ScanPosition find_last_block(std::string_view image, std::string_view block);

// Upper-case hexadecimal without leading zeros: 0 gives "0".
ByteString hex_text(std::uint32_t value);
