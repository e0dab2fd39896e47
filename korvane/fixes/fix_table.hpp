#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// One known fault: what it is called and what a board does with it, where
// its blocks are, what korvane says about it, and how the match position
// turns into the write position.
struct FixDefinition {
    std::string_view name;     // as korvane-fix names the fault
    std::string_view symptom;  // what an unpatched board does with a large disk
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
    {
        .name = "32GB bug",
        .symptom = "hangs after the memory test",
        .heading = "Scanning for 32GB bug (BIOS hangs after memory test)...",
        .search_file = "block1.bin",
        .replacement_file = "block2.bin",
        .not_found_message = "32GB Bug not present in this BIOS!",
        .located_prefix = "32GB Bug Block located at ",
        .fixing_message = "Fixing 32GB Bug.",
        .summary_line = "Performed 32GB bug fix (hangs after memory test)",
        .guard = 0x90,
        .write_offset = -16,
    },
    {
        .name = "64GB bug #1",
        .symptom = "hangs at the summary screen",
        .heading = "Checking for 64GB bug #1 (BIOS hangs at summary screen)...",
        .search_file = "block3.bin",
        .replacement_file = "block4.bin",
        .not_found_message = "64GB bug #1 not present in this BIOS",
        .located_prefix = "64GB bug #1 block located at ",
        .fixing_message = "Fixing 64GB Bug #1.",
        .summary_line = "Performed ugly 64GB bug fix #1 (hangs at summary)",
        .guard = std::nullopt,
        .write_offset = 0,
    },
    {
        .name = "64GB bug #2",
        .symptom = "hangs during manual setup",
        .heading = "Checking for 64GB bug #2 (BIOS hangs during manual setup)...",
        .search_file = "block5.bin",
        .replacement_file = "block6.bin",
        .not_found_message = "64GB bug #2 not present in this BIOS",
        .located_prefix = "64GB bug #2 block located at ",
        .fixing_message = "Fixing 64GB Bug #2.",
        .summary_line = "Performed ugly 64GB bug fix #2 (hangs at manual setup)",
        .guard = std::nullopt,
        .write_offset = 0,
    },
}};
