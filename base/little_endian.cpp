#include "base/little_endian.hpp"

std::uint32_t read_le(std::string_view bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int k = count - 1; k >= 0; --k) value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
    return value;
}

void write_le(ByteString& bytes, std::size_t at, std::uint32_t value, int count) {
    for (int k = 0; k < count; ++k) bytes[at + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

void append_le(ByteString& bytes, std::uint32_t value, int count) {
    for (int k = 0; k < count; ++k) bytes += static_cast<char>((value >> (8 * k)) & 0xFF);
}
