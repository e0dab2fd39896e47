#pragma once

#include <filesystem>
#include <string>

// Runs a test inside a fresh empty folder, as a user's working folder,
// and leaves the old current folder and no files behind.
struct TempFolder {
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path path;
    std::filesystem::path previous;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
