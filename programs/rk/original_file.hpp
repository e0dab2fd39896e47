#pragma once

#include <string_view>

#include "base/refusal.hpp"

// Writes the module through a temporary file of this run's own, so that
// original.tmp is either the whole new module or absent.
MaybeRefusal write_original(std::string_view module);

// Removes original.tmp (a stale one from an earlier image).
void remove_original();
