#include "lzh/crc16.hpp"

#include <array>

namespace lzh {

namespace {

constexpr std::array<std::uint16_t, 256> make_crc_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned value = byte;
        for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xA001u : value >> 1;
        table[byte] = static_cast<std::uint16_t>(value);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> crc_table = make_crc_table();

}  // namespace

std::uint16_t crc16(std::string_view data, std::uint16_t crc) {
    for (char c : data)
        crc = static_cast<std::uint16_t>(crc_table[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8));
    return crc;
}

}  // namespace lzh
