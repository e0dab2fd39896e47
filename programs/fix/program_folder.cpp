#include "programs/fix/program_folder.hpp"

#include <cstdlib>
#include <system_error>
#include <vector>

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
// folder (Windows looks there first), then PATH.
std::filesystem::path found_on_path(const ByteString& name) {
    const ByteString suffix = KORVANE_EXE_SUFFIX;
    std::vector<ByteString> candidates{name};
    if (!suffix.empty() && !name.ends_with(suffix)) candidates.push_back(name + suffix);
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
        for (const ByteString& candidate : candidates)
            if (is_file(folder / candidate)) return absolute_folder_of(folder / candidate);
    return {};
}

}  // namespace

std::filesystem::path program_folder(const ByteString& argv0) {
    // Linux names the running program exactly; elsewhere the path is absent.
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && is_file(self)) return self.parent_path();
    if (argv0.empty()) return {};
    const std::filesystem::path given(argv0);
    if (given.has_parent_path()) return absolute_folder_of(given);
    return found_on_path(argv0);
}

ByteString program_file_name(const ByteString& name) { return name + KORVANE_EXE_SUFFIX; }
