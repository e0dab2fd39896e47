#pragma once

#include <cstdint>
#include <string>

// Test images built with our encoder, laid out as real ones are.
struct SyntheticImage {
    std::string module;
    std::string image;
};

// One member loaded at 5000:0000 at offset 0, then 0x00, the sum byte and
// 0xFF fill to 128 KiB.
SyntheticImage one_member_image(std::uint32_t seed);

// 256 KiB: a split module, its first 0x1F000 bytes at 0x20000 and the
// rest stored (-lh0-) at offset 0, loading right after the first part.
SyntheticImage split_module_image(std::uint32_t seed);

std::string member_of(const std::string& data, std::uint16_t segment, std::uint16_t offset, const char* method);

// Sets header byte 1 to the sum of the header after any edit.
void fix_header_sum(std::string& image, std::size_t offset);
