#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The layout and checksum rules that unmodified images keep, each judged
// on one image. A rebuilt image must keep every rule its original kept.
struct Rule {
    const char* name;
    bool held;
};

// Whether a member decodes with its CRC-16, by the member's bytes (its
// header and packed data, all the decode reads): the rules of a rebuilt
// image take the answer for each member whose bytes are the original's,
// which readd leaves as they were, instead of decoding it again.
using DecodeVerdicts = std::map<std::string, bool, std::less<>>;

// verdicts, when given, holds the answers found so far and gets this image's.
std::vector<Rule> image_rules(std::string_view image, DecodeVerdicts* verdicts = nullptr);
