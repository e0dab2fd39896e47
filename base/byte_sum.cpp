#include "base/byte_sum.hpp"

std::uint8_t sum8(std::string_view bytes) {
    unsigned sum = 0;
    for (char c : bytes) sum += static_cast<unsigned char>(c);
    return static_cast<std::uint8_t>(sum);
}

std::uint8_t sum8(std::string_view bytes, std::size_t from, std::size_t to) {
    if (to > bytes.size()) to = bytes.size();
    return from < to ? sum8(bytes.substr(from, to - from)) : 0;
}
