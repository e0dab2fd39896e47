#include "tests/support/real_images.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

std::vector<RealImage> real_images() {
    std::vector<RealImage> images;
    std::ifstream manifest(std::string(KORVANE_ROMS_FOLDER) + "/MANIFEST.tsv");
    std::string line;
    std::getline(manifest, line);  // column names
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        RealImage image;
        std::string size, offset, crc;
        if (!(fields >> image.file >> size >> offset >> image.module_size >> crc >> image.module_sha256)) continue;
        image.module_header_offset = std::stoul(offset, nullptr, 16);
        image.path = std::string(KORVANE_ROMS_FOLDER) + "/" + image.file;
        images.push_back(image);
    }
    return images;
}

std::string load_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
