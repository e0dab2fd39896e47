#include "programs/fix/shown_fields.hpp"

namespace {

// 0-based offsets and lengths; korvane names them 1-based (126066, 126177).
constexpr std::size_t bios_string_at = 126065, bios_string_length = 28;
constexpr std::size_t bios_id_at = 126176, bios_id_length = 8;

ByteString field(const ByteString& module, std::size_t at, std::size_t length) {
    ByteString bytes(length, ' ');
    for (std::size_t i = 0; i < length && at + i < module.size(); ++i) bytes[i] = module[at + i];
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.pop_back();
    // A zero shows as a blank on korvane's screen; other control bytes as '.'.
    for (char& byte : bytes)
        if (byte == '\0') byte = ' ';
        else if (static_cast<unsigned char>(byte) < 0x20 || static_cast<unsigned char>(byte) > 0x7E) byte = '.';
    return bytes;
}

}  // namespace

ShownFields read_shown_fields(const ByteString& module) {
    return {field(module, bios_string_at, bios_string_length), field(module, bios_id_at, bios_id_length)};
}
