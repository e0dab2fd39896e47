#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "programs/fix/bios_image_file.hpp"
#include "programs/fix/block_sets.hpp"

// The shipped sets and an image, loaded as korvane-fix loads them; a
// refusal fails the test that asked for them.

inline std::vector<BlockSet> shipped_sets_loaded() {
    std::vector<BlockSet> sets;
    if (MaybeRefusal refusal = load_block_sets(KORVANE_SETS_FOLDER, sets)) ADD_FAILURE() << refusal->why;
    return sets;
}

inline BiosImageFile image_loaded(const std::filesystem::path& path) {
    BiosImageFile image;
    if (MaybeRefusal refusal = read_bios_image(path, image)) ADD_FAILURE() << refusal->why;
    return image;
}
