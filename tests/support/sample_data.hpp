#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Inputs that stress different sides of the codec.
std::string random_bytes(std::size_t size, std::uint32_t seed);
// Words and numbers with many repeats at all distances, like strings and code.
std::string text_like(std::size_t size, std::uint32_t seed);
// A made-up 128 KiB module: code-like bytes, text, 0xFF runs and the reset tail.
std::string module_like(std::uint32_t seed);
