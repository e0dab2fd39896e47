#pragma once

#include <filesystem>

// A new folder of our own under the system's temporary folder, made the
// current folder while it lives; on every way out the old current folder
// comes back and the folder goes with all it holds.
struct PrivateFolder {
    PrivateFolder();
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    std::filesystem::path path;
    std::filesystem::path previous;
};
