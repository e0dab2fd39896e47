#pragma once

#include "base/byte_string.hpp"
#include "korvane/fixes/run_fixes.hpp"

// korvane's run on an image whose module is extracted already and held in
// memory, with the block files' bytes by name: what korvane IMAGE_NAME
// would write to VRXLOG.TXT and leave in original.tmp, and its exit code.
// No pause, no rk.com, no console and no file: korvane-fix runs korvane so.
struct HeldRun {
    ByteString log;     // VRXLOG.TXT's bytes
    ByteString module;  // original.tmp after the fixes
    int exit_code = 0;
};

HeldRun run_on_held_module(const ByteString& image_name, ByteString module, const HeldFiles& blocks);
