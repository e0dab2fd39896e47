#pragma once

#include <string_view>

#include "base/byte_string.hpp"

// The file readd writes.

// IMAGE's file name with "-fixed" before its extension, in the working
// folder: "roms/6BX.F2a" gives "6BX-fixed.F2a".
ByteString default_output_name(const ByteString& image);

// Why OUTPUT may not be written, or empty: it must not be IMAGE, must not
// exist yet and must not be called BIOS.ROM (korvane deletes that file).
ByteString output_refusal(const ByteString& image, const ByteString& output);

// Writes the bytes under a temporary name beside OUTPUT and then gives them
// OUTPUT's name, never replacing a file that appeared there meanwhile.
// Empty on success, else why it failed (and no file is left).
ByteString write_new_file(const ByteString& output, std::string_view bytes);
