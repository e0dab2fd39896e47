#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/byte_string.hpp"
#include "base/refusal.hpp"

// Whether a patched module (original.tmp) belongs to an image's module.
//
// The bound on changed bytes: the fixes write at most 120 bytes (the
// largest block set's three replacement blocks), and a user's own small
// edits stay within a few dozen more; the closest two different modules of
// the 48 real images differ in 21,952 bytes. 512 leaves room for both and
// still refuses any module from another image.
constexpr std::size_t most_changed_bytes = 512;

struct ModuleMatch {
    std::vector<std::size_t> changed;  // offsets where the patched module differs
    std::optional<Refusal> refusal;    // when it does not belong
};

ModuleMatch match_module(std::string_view decoded, std::string_view patched);
