#pragma once

#include <string_view>

#include "base/byte_string.hpp"

// original.tmp in the current folder, where the extraction leaves the module.
extern const char* const original_name;

// Writes the module under a temporary name and renames it, so that
// original.tmp is either the whole new module or absent. Empty on
// success, else why it failed.
ByteString write_original(std::string_view module);

// Removes original.tmp (a stale one from an earlier image) and our temporary file.
void remove_original();
