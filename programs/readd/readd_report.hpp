#pragma once

#include <cstddef>
#include <ostream>
#include <vector>

#include "base/byte_string.hpp"
#include "programs/readd/image_rebuild.hpp"

// What a successful run changed, as readd shows it.

struct RunReport {
    ByteString image, module, output;
    std::vector<std::size_t> changed;     // module bytes the patch changed
    std::vector<BalancedByte> balanced;
    std::vector<PackedSizes> packed;
    std::size_t chain_end_before = 0, chain_end_after = 0, room_end = 0;
    SetSum c1{"C1", 0, 0, 0};
    std::size_t c1_before_at = 0;
    std::vector<SetSum> image_sums;       // C3, C7 as set
    bool end_blocks = true;               // false: no decompression block, so no C3 or C7
    std::size_t rules = 0;                // rules that held on IMAGE and hold on OUTPUT
};

void print_report(std::ostream& out, const RunReport& report);
