#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// One known fault: where its blocks are, what is said about it, and how the
// match position turns into the write position.
struct FixDefinition {
    std::string_view heading;
    std::string_view search_file;
    std::string_view replacement_file;
    std::string_view not_found_message;
    std::string_view located_prefix;
    std::string_view fixing_message;
    std::string_view summary_line;
    std::optional<unsigned char> guard;  // an occurrence after this byte does not count
    std::int32_t write_offset;
};

constexpr std::array<FixDefinition, 3> FixTable{{
    {"Scanning for 32GB bug (BIOS hangs after memory test)...", "block1.bin", "block2.bin",
     "32GB Bug not present in this BIOS!", "32GB Bug Block located at ", "Fixing 32GB Bug.",
     "Performed 32GB bug fix (hangs after memory test)", 0x90, -16},
    {"Checking for 64GB bug #1 (BIOS hangs at summary screen)...", "block3.bin", "block4.bin",
     "64GB bug #1 not present in this BIOS", "64GB bug #1 block located at ",
     "Fixing 64GB Bug #1.", "Performed ugly 64GB bug fix #1 (hangs at summary)", std::nullopt, 0},
    {"Checking for 64GB bug #2 (BIOS hangs during manual setup)...", "block5.bin", "block6.bin",
     "64GB bug #2 not present in this BIOS", "64GB bug #2 block located at ",
     "Fixing 64GB Bug #2.", "Performed ugly 64GB bug fix #2 (hangs at manual setup)",
     std::nullopt, 0},
}};
