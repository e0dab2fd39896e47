#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "korvane/fixes/fix_table.hpp"

// The fixes stage as a plain model, worked out apart from korvane's code:
// what the stage must print and leave for a module and block files. Only
// the rows are the code's own (its fix table); the scan, the guard, the
// patch and every line are written out here from the rules. The unit
// tests, the fuzz target and the fault scenarios (through the
// fix_stage_oracle program) all compare korvane with this one model.

// A file the stage reads, as it finds it in the working folder.
enum class StageFileKind { plain, missing, unreadable };

struct StageFile {
    StageFileKind kind = StageFileKind::missing;
    std::string bytes;  // a plain file's content; empty for an empty file
};

inline StageFile plain_file(std::string bytes) { return {StageFileKind::plain, std::move(bytes)}; }

// Each row's search file, then its replacement file, in table order.
constexpr std::size_t stage_block_count = 2 * FixTable.size();
using StageBlocks = std::array<StageFile, stage_block_count>;

std::string_view stage_block_name(std::size_t block);

struct StageInput {
    StageFile module;
    StageBlocks blocks;
    bool store_fails = false;  // the module can be read but not written back
};

// One replacement the stage wrote into the module and stored.
struct StageWrite {
    std::size_t row;
    std::int64_t position;  // 1-based; bytes outside the module are listed, not written
    std::string bytes;
};

struct StageExpectation {
    std::vector<std::string> lines;     // the log's lines, without CR LF
    std::vector<std::string> modules;   // the module as loaded, then after each stored fix
    std::array<std::int32_t, FixTable.size()> located{};  // the occurrence a row reported, or 0
    std::vector<StageWrite> writes;
    std::array<bool, FixTable.size()> performed{};
    bool incomplete = false;  // a check or a fix could not be made

    const std::string& module() const { return modules.back(); }
};

StageExpectation expected_fix_stage(const StageInput& input);

// The module and block files as they are in folder now (a file there that
// is no regular file counts as unreadable).
StageInput stage_input_in(const std::filesystem::path& folder);
