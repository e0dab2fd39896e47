#include "fixes/block_scan.hpp"

ScanPosition find_last_block(std::string_view image, std::string_view block) {
    const auto n = static_cast<std::int64_t>(image.size());
    const auto m = static_cast<std::int64_t>(block.size());
    if (m == 0) return 0;
    for (std::int64_t p = n - m; p >= 1; --p)
        if (image.compare(static_cast<std::size_t>(p - 1), block.size(), block) == 0)
            return static_cast<ScanPosition>(p);
    return 0;
}

ByteString hex_text(std::uint32_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    ByteString text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}
