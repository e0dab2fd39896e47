#pragma once

#include <vector>

#include "base/byte_string.hpp"
#include "programs/fix/bios_image_file.hpp"
#include "programs/fix/block_sets.hpp"

// The checks of a finished image before it is handed over, with the module
// its system member decodes to (as readd verified it); refused at the
// first that fails. The lines say what was checked.
MaybeRefusal check_new_image(const ByteString& new_image, const ByteString& new_module, const BiosImageFile& original,
                             const ByteString& patched_module, const BlockSet& set, std::vector<ByteString>& lines);

// The module korvane left behind must be the image's module with each of
// the set's patches in place and nothing left for the set to patch.
MaybeRefusal check_patched_module(const ByteString& patched_module, const BiosImageFile& original,
                                  const BlockSet& set);
