#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/byte_string.hpp"

// How rk.com and readd write a file: under a name of this run's own beside
// the target, then given the target's name, so that the target is either
// the whole new content or not there, and two runs at once never share a
// temporary file.

enum class Existing {
    replace,  // rename over a file of the target's name
    keep,     // hard-link, so that a file that appeared meanwhile is left as it is
};

struct WriteFailure {
    enum Kind {
        cannot_write,   // the temporary file could not be written
        cannot_rename,  // nor be given the target's name
        target_exists,  // (Existing::keep) a file of the target's name appeared
    } kind;
    ByteString temporary;  // the name it was written under (already removed again)
};

// Nothing when the target now holds the bytes; no temporary file is left either way.
std::optional<WriteFailure> write_new_file(const ByteString& target, std::string_view bytes, Existing existing);

// The same for a target named by path, as korvane-fix names its files (on
// Windows by the wide name, so that any folder holds them); the failure's
// temporary name is the path's text as the caller makes it.
struct PathWriteFailure {
    WriteFailure::Kind kind;
    std::filesystem::path temporary;
};

std::optional<PathWriteFailure> write_new_file_at(const std::filesystem::path& target, std::string_view bytes,
                                                  Existing existing);
