#pragma once

#include <filesystem>
#include <vector>

#include "base/byte_string.hpp"
#include "programs/fix/block_sets.hpp"
#include "programs/fix/module_check.hpp"

// Per fault, what the run did: fixed, not fixed and why, or not needed.
// before is the image's check, after the check of the new image's module.
std::vector<ByteString> fix_summary(const ModuleCheck& before, const BlockSet& set, const ModuleCheck& after);

// Per place of korvane-fix's own patches (in the survey of the module
// korvane patched): what it did there.
std::vector<ByteString> own_patch_lines(const PatchSurvey& survey);

// What was written and what the user must still do.
std::vector<ByteString> closing_lines(const std::filesystem::path& image, const std::filesystem::path& output,
                                      const std::filesystem::path& log);
