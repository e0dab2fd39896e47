#pragma once

#include <array>
#include <map>
#include <span>
#include <vector>

#include "base/byte_string.hpp"
#include "korvane/fixes/fix_table.hpp"
#include "korvane/io/stage_result.hpp"

// What one row's pass came to. Only `performed` is a fix.
enum class FixOutcome {
    not_present,  // checked: the fault's block is not there (or the guard refused it)
    performed,    // found and patched, and the module stored
    not_checked,  // the module or the search block could not be loaded
    not_fixed,    // found, but the replacement or the store failed
};

using FixOutcomes = std::array<FixOutcome, FixTable.size()>;

FixOutcome run_fix(const FixDefinition& row);
FixOutcomes run_fixes();
void print_summary(const FixOutcomes& outcomes);

// True when a row could not be checked or fixed: the stage is incomplete.
bool any_row_failed(const FixOutcomes& outcomes);

// The summary block print_summary shows for these outcomes.
std::vector<ByteString> summary_lines(const FixOutcomes& outcomes);

// The fixes stage on a module held in memory, with the block files' bytes
// by name (a name that is not there is a missing file): the decisions,
// patches and lines of run_fixes and print_summary over a folder that holds
// these files, without the folder. korvane-fix runs korvane's stage so.
using HeldFiles = std::map<ByteString, ByteString>;

struct HeldFixPass {
    std::vector<ByteString> lines;  // what run_fixes and print_summary log, in order
    FixOutcomes outcomes{};
};

HeldFixPass fix_held_module(std::span<char> module, const HeldFiles& blocks);

// run_fixes, then print_summary with its outcomes; incomplete when a row
// could not be checked or fixed.
StageResult fix_system_bios();
