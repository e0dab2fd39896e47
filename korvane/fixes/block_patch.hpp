#pragma once

#include <span>

#include "base/byte_string.hpp"
#include "korvane/fixes/block_scan.hpp"

// Two upper-case hex digits and a space per replacement byte.
using ByteReport = ByteString;

// Copies replacement into image from write_position on; bytes that would
// fall outside the image are not written but are still listed.
ByteReport apply_block(std::span<char> image, ScanPosition write_position,
                       const ByteString& replacement);

// "Wrote 26 66 ... to BF5": the line of a patch written.
ByteString wrote_line(const ByteReport& report, ScanPosition write_position);

// Loads the replacement file, patches the image, writes it back over
// original.tmp and reports the bytes written and where; or, when the
// replacement cannot be loaded or the store fails, says so. True when the
// patched module was stored.
bool patch_module(std::span<char> image, ScanPosition write_position,
                  const ByteString& replacement_file);
