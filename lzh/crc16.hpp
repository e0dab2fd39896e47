#pragma once

#include <cstdint>
#include <string_view>

namespace lzh {

// The CRC-16 that LZH members carry for their original data (the ARC CRC:
// reflected polynomial 0xA001, initial value 0). Pass the previous value to
// continue over a further piece.
std::uint16_t crc16(std::string_view data, std::uint16_t crc = 0);

}  // namespace lzh
