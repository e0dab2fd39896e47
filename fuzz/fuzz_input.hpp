#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Takes a fuzz input apart from the front; past its end every read gives
// zeros or nothing, so any input is a valid one.
struct FuzzInput {
    std::string_view rest;

    unsigned char byte() {
        if (rest.empty()) return 0;
        unsigned char value = static_cast<unsigned char>(rest.front());
        rest.remove_prefix(1);
        return value;
    }

    std::uint16_t u16() {
        const unsigned low = byte();
        return static_cast<std::uint16_t>(low | unsigned{byte()} << 8);
    }

    std::uint32_t u32() {
        const std::uint32_t low = u16();
        return low | std::uint32_t{u16()} << 16;
    }

    std::string_view bytes(std::size_t count) {
        std::string_view taken = rest.substr(0, std::min(count, rest.size()));
        rest.remove_prefix(taken.size());
        return taken;
    }
};
