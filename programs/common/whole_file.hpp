#pragma once

#include <cstdint>
#include <filesystem>

#include "base/byte_string.hpp"

// How rk.com, readd and korvane-fix read a file they take whole: a plain
// file up to a cap, read in one go. Each program words the outcome in its
// own refusal.
enum class WholeFileRead { read, missing, not_a_file, too_large, unreadable };

WholeFileRead read_whole_file(const std::filesystem::path& path, std::uintmax_t cap, ByteString& bytes);
