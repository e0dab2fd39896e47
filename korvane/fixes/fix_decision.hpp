#pragma once

#include "base/byte_string.hpp"
#include "korvane/fixes/block_scan.hpp"
#include "korvane/fixes/fix_table.hpp"

// Whether a row's fix applies to a module, and where it would write: a
// pure function of the row, the module and the search block, so that a
// check of an image decides exactly as the run that patches it.
struct FixDecision {
    bool applies = false;
    ScanPosition match = 0;           // the last occurrence, 0 when none
    ScanPosition write_position = 0;  // match + the row's write offset, when it applies
};

FixDecision decide_fix(const FixDefinition& row, std::string_view image,
                       std::string_view search_block);
