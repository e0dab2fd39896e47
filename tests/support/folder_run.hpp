#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Runs a program with these arguments inside a folder and waits for it;
// safe to call from several threads at once (the test's own working
// folder never changes).
struct FolderRun {
    int exit_code = -1;
    std::string out, err;
};

FolderRun run_in_folder(const std::filesystem::path& folder, const std::string& program,
                        const std::vector<std::string>& arguments);

std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

// A fresh folder under the system's temporary folder, removed with the object.
struct ScratchFolder {
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::filesystem::path path;
};
