#pragma once

#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/byte_string.hpp"
#include "base/refusal.hpp"

// Our block sets: the six files korvane reads, kept together in a folder
// named after the set. What each is for is a row of data/sets/sets.tsv,
// built in as set_table, the shipped set first.
struct SetFacts {
    std::string_view name;
    std::string_view fixes_form;  // the 32GB bug's code form its detection blocks fix
    // The sectors per track its fixed detection gives the largest disks, with 16 heads.
    unsigned big_disk_sectors;
    // The fault korvane-fix must fix too for the set to be safe on a board
    // (a fault name of the fix table); empty where the set is safe wherever it fixes something.
    std::string_view safe_only_where_fixed;
    std::string_view unsafe_because;  // the refusal's reason where that fault is not fixed
};
#include "programs/fix/block_set_table.inc"

// The table's row of a set; nullptr for a name it does not list.
constexpr const SetFacts* set_facts(std::string_view name) {
    for (const SetFacts& set : set_table)
        if (set.name == name) return &set;
    return nullptr;
}

constexpr std::array<std::string_view, set_table.size()> set_names = [] {
    std::array<std::string_view, set_table.size()> names{};
    for (std::size_t i = 0; i < set_table.size(); ++i) names[i] = set_table[i].name;
    return names;
}();

// Each set's big_disk_sectors by name, with 16 heads. Form C's own repair,
// left alone, gives 255 sectors.
struct SetGeometry {
    std::string_view name;
    unsigned big_disk_sectors;
};
constexpr std::array<SetGeometry, set_table.size()> set_geometries = [] {
    std::array<SetGeometry, set_table.size()> geometries{};
    for (std::size_t i = 0; i < set_table.size(); ++i)
        geometries[i] = {set_table[i].name, set_table[i].big_disk_sectors};
    return geometries;
}();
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

// The first candidate that holds the shipped set; refused when none does.
MaybeRefusal find_sets_folder(const std::filesystem::path& program_folder, std::filesystem::path& folder);

// Loads every set of the folder; refused when one is incomplete: a set
// with a missing or empty search block would silently fix nothing.
MaybeRefusal load_block_sets(const std::filesystem::path& sets_folder, std::vector<BlockSet>& sets);

// Both: the sets korvane-fix finds from its own folder.
MaybeRefusal load_our_sets(const std::filesystem::path& program_folder, std::vector<BlockSet>& sets);

const BlockSet* find_set(const std::vector<BlockSet>& sets, std::string_view name);

ByteString block_file_name(std::size_t index);  // 0 gives "block1.bin"
