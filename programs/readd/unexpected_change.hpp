#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

// The places of an image a rebuild may change, as [start, end) ranges in
// any order, overlapping or not.
using ChangeRanges = std::vector<std::pair<std::size_t, std::size_t>>;

// The first byte outside those places where the two images (of one size)
// differ, or their size when there is none.
std::size_t first_unexpected_change(std::string_view old_image, std::string_view new_image, ChangeRanges may_change);
