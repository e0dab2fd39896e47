#pragma once

#include <filesystem>

#include "base/byte_string.hpp"
#include "base/refusal.hpp"

// A BIOS image as korvane-fix reads it: the file and its decoded system
// BIOS module, the one korvane patches.
struct BiosImageFile {
    ByteString bytes;
    ByteString module;
    MaybeRefusal rebuild_refusal;  // why readd could not rebuild it (see rebuild_check.hpp)
};

// Refuses, naming the file, when it cannot be read or is not an LZH image
// of the kind rk.com extracts.
BiosImageFile read_bios_image(const std::filesystem::path& path);

// The whole file; refuses when it is missing, unreadable or above 1 MiB.
ByteString read_small_file(const std::filesystem::path& path, const char* what);
