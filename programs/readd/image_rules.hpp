#pragma once

#include <string_view>
#include <vector>

// The layout and checksum rules that unmodified images keep, each judged
// on one image. A rebuilt image must keep every rule its original kept.
struct Rule {
    const char* name;
    bool held;
};

std::vector<Rule> image_rules(std::string_view image);
