#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.hpp"

// A fuzz input as an image: real images are mostly 0xFF fill and their
// parts lie far apart. Byte 0: the size in 64 KiB units (1 to 4); then
// records of a place (u16, in 16-byte units), a length (u16) and that many
// bytes, over 0xFF fill.
inline std::string sparse_image(std::string_view bytes) {
    FuzzInput input{bytes};
    std::string image(std::size_t{0x10000} * (1 + input.byte() % 4), '\xFF');
    while (!input.rest.empty()) {
        const std::size_t place = std::size_t{input.u16()} * 16 % image.size();
        const std::string_view part = input.bytes(input.u16());
        image.replace(place, std::min(part.size(), image.size() - place), part.substr(0, image.size() - place));
    }
    return image;
}
