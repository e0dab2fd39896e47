#pragma once

#include <string_view>
#include <vector>

#include "lzh/lzh_member.hpp"

// The layout and checksum rules that unmodified images keep, each judged
// on one image. A rebuilt image must keep every rule its original kept.
struct Rule {
    const char* name;
    bool held;
};

// memo, when given, answers for every member whose bytes were decoded
// before: the rules of a rebuilt image take the answer for each member
// readd left as it was instead of decoding it again.
std::vector<Rule> image_rules(std::string_view image, lzh::DecodeMemo* memo = nullptr);
