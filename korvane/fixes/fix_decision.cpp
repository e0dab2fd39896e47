#include "korvane/fixes/fix_decision.hpp"

#include <cstdint>

FixDecision decide_fix(const FixDefinition& row, std::string_view image,
                       std::string_view search_block) {
    FixDecision decision;
    // An empty search block matches nothing: it never applies.
    if (search_block.empty()) return decision;
    decision.match = find_last_block(image, search_block);
    if (decision.match == 0) return decision;
    // Nor does an occurrence whose write position would fall before the
    // module's start.
    if (std::int64_t{decision.match} + row.write_offset < 1) return decision;
    if (row.guard && decision.match >= 2 &&
        static_cast<unsigned char>(image[static_cast<std::size_t>(decision.match - 2)]) ==
            *row.guard)
        return decision;
    decision.applies = true;
    decision.write_position = decision.match + row.write_offset;
    return decision;
}
