#include "programs/fix/program_folder.hpp"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/arguments.hpp"
#include "platform/system.hpp"

namespace {

bool is_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::filesystem::path absolute_folder_of(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::weakly_canonical(file, error);
    if (error) full = std::filesystem::absolute(file, error);
    return full.parent_path();
}

// A name without a folder was found as a shell finds it: the current
// folder (Windows looks there first), then PATH. Needed only where the
// system does not name the running program.
std::filesystem::path found_on_path(const ByteString& name) {
    const ByteString suffix = KORVANE_EXE_SUFFIX;
    std::vector<std::filesystem::path> candidates{platform::path_of_text(name)};
    if (!suffix.empty() && !name.ends_with(suffix)) candidates.push_back(platform::path_of_text(name + suffix));
    std::vector<std::filesystem::path> folders{std::filesystem::current_path()};
    if (const char* path = std::getenv("PATH")) {
        const char list_separator = platform::folder_separator() == '\\' ? ';' : ':';
        ByteString list(path);
        std::size_t at = 0;
        while (at <= list.size()) {
            std::size_t end = list.find(list_separator, at);
            if (end == ByteString::npos) end = list.size();
            if (end > at) folders.emplace_back(list.substr(at, end - at));
            at = end + 1;
        }
    }
    for (const auto& folder : folders)
        for (const auto& candidate : candidates)
            if (is_file(folder / candidate)) return absolute_folder_of(folder / candidate);
    return {};
}

}  // namespace

std::filesystem::path program_folder(const ByteString& argv0) {
    // Linux and Windows name the running program exactly; the page does not.
    const std::filesystem::path self = platform::running_program_file();
    if (!self.empty() && is_file(self)) return self.parent_path();
    if (argv0.empty()) return {};
    const std::filesystem::path given = platform::path_of_text(argv0);
    if (given.has_parent_path()) return absolute_folder_of(given);
    return found_on_path(argv0);
}

