#pragma once

#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/byte_string.hpp"

// Our block sets: the six files korvane reads, kept together in a folder
// named after the set. The shipped set comes first.
constexpr std::array<std::string_view, 3> set_names{"ab", "c", "ab255"};

// The sectors per track each set's drive detection gives the largest disks
// (ab: 63 as the drive reports them; c and ab255: 255, as form C's vendor
// did), with 16 heads. Form C's own repair, left alone, gives 255 too.
struct SetGeometry {
    std::string_view name;
    unsigned big_disk_sectors;
};
constexpr std::array<SetGeometry, 3> set_geometries{{{"ab", 63}, {"c", 255}, {"ab255", 255}}};
constexpr unsigned vendor_repair_sectors = 255;
constexpr unsigned detection_heads = 16;

struct BlockSet {
    ByteString name;
    std::array<ByteString, 6> blocks;  // block1.bin ... block6.bin

    const ByteString& search_block(std::size_t row) const { return blocks[2 * row]; }
    const ByteString& replacement_block(std::size_t row) const { return blocks[2 * row + 1]; }
};

// The folders that may hold the sets, in the order they are tried: sets/
// beside the program, then the installed data folder ../share/korvane/sets.
std::vector<std::filesystem::path> sets_folder_candidates(const std::filesystem::path& program_folder);

// The first candidate that holds the shipped set; refuses when none does.
std::filesystem::path find_sets_folder(const std::filesystem::path& program_folder);

// Loads every set of the folder; refuses when one is incomplete: a set
// with a missing or empty search block would silently fix nothing.
std::vector<BlockSet> load_block_sets(const std::filesystem::path& sets_folder);

const BlockSet* find_set(const std::vector<BlockSet>& sets, std::string_view name);

ByteString block_file_name(std::size_t index);  // 0 gives "block1.bin"
