#pragma once

#include <cstdint>
#include <string_view>

#include "korvane/fixes/block_scan.hpp"

// The scan in its plainest form, the oracle for find_last_block: every start
// position 1 to N-M in ascending order is compared, and the last match wins.
inline ScanPosition naive_find_last_block(std::string_view image, std::string_view block) {
    const auto n = static_cast<std::int32_t>(image.size());
    const auto m = static_cast<std::int32_t>(block.size());
    if (m <= 0) return 0;
    ScanPosition result = 0;
    for (std::int64_t p = 1; p <= std::int64_t{n} - m; ++p)
        if (image.compare(static_cast<std::size_t>(p - 1), block.size(), block) == 0)
            result = static_cast<ScanPosition>(p);
    return result;
}
