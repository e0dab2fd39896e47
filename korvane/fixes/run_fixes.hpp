#pragma once

#include <array>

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

// run_fixes, then print_summary with its outcomes; incomplete when a row
// could not be checked or fixed.
StageResult fix_system_bios();
