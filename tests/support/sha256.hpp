#pragma once

#include <string>
#include <string_view>

// SHA-256 of the bytes as 64 lower-case hex digits (FIPS 180-4), to check
// decoded modules against the manifest.
std::string sha256_hex(std::string_view bytes);
