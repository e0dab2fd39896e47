#include "tests/support/sample_data.hpp"

namespace {

std::uint32_t next(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

}  // namespace

std::string random_bytes(std::size_t size, std::uint32_t seed) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(next(seed) & 0xFF);
    return bytes;
}

std::string text_like(std::size_t size, std::uint32_t seed) {
    static const char* const words[] = {"BIOS", " ", "Award", "Setup", "disk", "\r\n", "Press DEL ",
                                        "CMOS checksum error", ", ", "IDE Primary Master", "0123456789"};
    std::string text;
    while (text.size() < size) {
        std::uint32_t pick = next(seed);
        if (pick % 5 == 0)
            text += std::to_string(pick % 100000);
        else
            text += words[pick % (sizeof words / sizeof words[0])];
    }
    text.resize(size);
    return text;
}

std::string module_like(std::uint32_t seed) {
    std::string module;
    while (module.size() < 0x1E000) {
        std::uint32_t pick = next(seed) % 4;
        if (pick == 0) module += random_bytes(200 + next(seed) % 600, seed++);
        else if (pick == 1) module += text_like(300 + next(seed) % 900, seed++);
        else if (pick == 2) module += std::string(50 + next(seed) % 3000, '\xFF');
        else {
            // Code-like: short instruction patterns with varying operands.
            for (int k = 0; k < 200; ++k) {
                module += "\xB8";
                module += static_cast<char>(next(seed) & 0x0F);
                module += "\x00\xCD\x10\xE8";
                module += static_cast<char>(next(seed) & 0xFF);
            }
        }
    }
    module.resize(0x1E000);
    module += text_like(0x2000 - 16, seed);
    module += std::string("\xEA\x5B\xE0\x00\xF0" "12/31/26\x00\xFC\x00", 16);
    return module;
}
