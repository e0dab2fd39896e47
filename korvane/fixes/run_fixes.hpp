#pragma once

#include <array>
#include <cstdint>

#include "korvane/fixes/fix_table.hpp"

using FixFlag = std::int16_t;
using FixFlags = std::array<FixFlag, FixTable.size()>;

FixFlag run_fix(const FixDefinition& row);
FixFlags run_fixes();
void print_summary(const FixFlags& flags);

// run_fixes, then print_summary with its flags.
void fix_system_bios();
