#include "programs/readd/unexpected_change.hpp"

#include <algorithm>
#include <cstring>

namespace {

// The first byte in [from, to) where a and b differ, or `to`.
std::size_t first_difference(std::string_view a, std::string_view b, std::size_t from, std::size_t to) {
    if (from >= to || std::memcmp(a.data() + from, b.data() + from, to - from) == 0) return to;
    while (a[from] == b[from]) ++from;
    return from;
}

}  // namespace

std::size_t first_unexpected_change(std::string_view old_image, std::string_view new_image,
                                    ChangeRanges may_change) {
    std::sort(may_change.begin(), may_change.end());
    std::size_t at = 0;
    for (const auto& [start, end] : may_change) {
        const std::size_t differs = first_difference(old_image, new_image, at, std::min(start, old_image.size()));
        if (differs < std::min(start, old_image.size())) return differs;
        at = std::max(at, end);
    }
    return first_difference(old_image, new_image, std::min(at, old_image.size()), old_image.size());
}

