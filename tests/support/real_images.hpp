#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The real BIOS images of ../shared/roms, listed by their MANIFEST.tsv.
// Empty when the folder is absent (as on a user's machine).
struct RealImage {
    std::string file;
    std::size_t module_header_offset = 0;
    std::size_t module_size = 0;  // of the member at that offset
    std::string module_sha256;
    std::string path;
};

std::vector<RealImage> real_images();

std::string load_bytes(const std::string& path);

#define SKIP_WITHOUT_REAL_IMAGES(images) \
    if ((images).empty()) GTEST_SKIP() << "no real images at " KORVANE_ROMS_FOLDER
