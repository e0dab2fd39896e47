#include "lzh/crc16.hpp"

#include <array>

namespace lzh {

namespace {

using CrcTable = std::array<std::uint16_t, 256>;

// tables[k][b]: the CRC of byte b followed by k zero bytes, so that four
// bytes go in one step (every module is checked several times a run).
constexpr std::array<CrcTable, 4> make_crc_tables() {
    std::array<CrcTable, 4> tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned value = byte;
        for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xA001u : value >> 1;
        tables[0][byte] = static_cast<std::uint16_t>(value);
    }
    for (std::size_t k = 1; k < tables.size(); ++k)
        for (unsigned byte = 0; byte < 256; ++byte)
            tables[k][byte] = static_cast<std::uint16_t>((tables[k - 1][byte] >> 8) ^ tables[0][tables[k - 1][byte] & 0xFF]);
    return tables;
}

constexpr std::array<CrcTable, 4> crc_tables = make_crc_tables();

}  // namespace

std::uint16_t crc16(std::string_view data, std::uint16_t crc) {
    const auto* at = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t left = data.size();
    for (; left >= 4; left -= 4, at += 4) {
        const unsigned mixed = crc ^ (at[0] | at[1] << 8);
        crc = static_cast<std::uint16_t>(crc_tables[3][mixed & 0xFF] ^ crc_tables[2][mixed >> 8] ^
                                         crc_tables[1][at[2]] ^ crc_tables[0][at[3]]);
    }
    for (; left > 0; --left, ++at) crc = static_cast<std::uint16_t>(crc_tables[0][(crc ^ *at) & 0xFF] ^ (crc >> 8));
    return crc;
}

}  // namespace lzh
