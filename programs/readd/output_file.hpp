#pragma once

#include <string_view>

#include "base/byte_string.hpp"
#include "base/refusal.hpp"

// The file readd writes.

// IMAGE's file name with "-fixed" before its extension, in the working
// folder: "roms/6BX.F2a" gives "6BX-fixed.F2a".
ByteString default_output_name(const ByteString& image);

// Why OUTPUT may not be written: it must not be IMAGE, must not
// exist yet and must not be called BIOS.ROM (korvane deletes that file).
MaybeRefusal output_refusal(const ByteString& image, const ByteString& output);

// Writes OUTPUT through a temporary file of this run's own, never
// replacing a file that appeared there meanwhile; on a refusal no file is left.
MaybeRefusal write_output(const ByteString& output, std::string_view bytes);
