#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/byte_string.hpp"

// Code as korvane-fix expects to find it, written as hex text ("66 F7 F1"):
// ".." stands for a byte that differs from image to image, such as the
// displacement of a call into the BIOS's own routines; "??" for one that
// korvane-fix works out for each image (a jump's displacement), which a
// match takes as it finds it.
struct BytePattern {
    std::vector<std::optional<unsigned char>> bytes;
    std::vector<std::size_t> worked_out;  // where the "??" stand
};

// Refuses nothing: the table's texts are ours, and a test parses them all.
BytePattern parse_pattern(std::string_view hex_text);

bool matches_at(const ByteString& data, std::size_t at, const BytePattern& pattern);

// Every offset where the pattern matches, in ascending order.
std::vector<std::size_t> pattern_matches(const ByteString& data, const BytePattern& pattern);

// The pattern written over data at `at`; its ".." and "??" bytes keep data's own.
void write_pattern(ByteString& data, std::size_t at, const BytePattern& pattern);
