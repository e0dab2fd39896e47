#include "base/hex_digits.hpp"

ByteString hex_digits(std::uint64_t value) { return hex_digits(value, 1); }

ByteString hex_digits(std::uint64_t value, std::size_t width) {
    static constexpr char digits[] = "0123456789ABCDEF";
    ByteString text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

ByteString hex_offset(std::uint64_t value) { return hex_digits(value) + "h"; }
