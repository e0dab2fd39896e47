#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Bytes that no encoder packs smaller (the same ones for the same seed):
// content that makes a member grow.
inline std::string unpackable_bytes(std::size_t count, std::uint32_t seed) {
    std::string bytes(count, '\0');
    for (char& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}
