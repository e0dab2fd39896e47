/*
 * Ties a randomly named working folder to an object's life: the constructor makes and enters it,
 * the destructor steps back out and deletes it.
 */
#include "programs/fix/private_folder.hpp"

#include <random>
#include <system_error>

#include "platform/arguments.hpp"
#include "programs/fix/refusal.hpp"

PrivateFolder::PrivateFolder() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) refuse("no temporary folder to work in: " + error.message());
    std::random_device random;
    // An empty path means no folder has been made yet; only a taken name leads to another attempt,
    // as an error refuses at once.
    for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
        std::filesystem::path candidate = base / ("korvane-fix-" + std::to_string(random()));
        // create_directory says false when the name was taken: try another.
        if (std::filesystem::create_directory(candidate, error)) path = candidate;
        else if (error)
            refuse("cannot make a working folder in " + platform::text_of_path(base) + ": " + error.message());
    }
    if (path.empty()) refuse("cannot make a working folder in " + platform::text_of_path(base));
    previous = std::filesystem::current_path(error);
    std::filesystem::current_path(path, error);
    // No destructor runs for a constructor that throws, so the folder just made has to go here.
    if (error) {
        std::filesystem::remove_all(path, error);
        refuse("cannot enter the working folder: " + error.message());
    }
}

PrivateFolder::~PrivateFolder() {
    std::error_code error;
    // Leaving comes first because Windows does not delete a folder that is a process's current
    // one.
    std::filesystem::current_path(previous, error);
    std::filesystem::remove_all(path, error);
}
