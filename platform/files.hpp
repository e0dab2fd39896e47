#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_string.hpp"

namespace platform {

using FileHandle = std::intptr_t;

enum class FileAccess { read_write, read_only, write_only };

// Opens name, creating it empty when missing, held without sharing: while
// it is open no other open of the same file succeeds, in this process or
// another. The handle never passes to a started program.
bool open_file(const ByteString& name, FileAccess access, FileHandle& handle);

enum class OpenResult { opened, missing, refused };

// As open_file, but a missing file stays missing and says so.
OpenResult open_existing_file(const ByteString& name, FileAccess access, FileHandle& handle);

// True when something of that name is in the folder, whatever it is.
bool file_exists(const ByteString& name);

bool seek_file(FileHandle handle, std::uint64_t offset);

struct Transfer {
    std::size_t count = 0;  // bytes actually moved
    bool failed = false;
};

// One platform call each, with the full count.
Transfer read_file(FileHandle handle, char* into, std::size_t count);
Transfer write_file(FileHandle handle, const char* from, std::size_t count);

bool query_file_size(FileHandle handle, std::uint64_t& size);

// Cuts the file at its current position.
void truncate_file_here(FileHandle handle);

void close_file_handle(FileHandle handle);

// Deletes the plain files in the current directory (or the folder name
// gives) that match name; the first refused deletion ends the work.
void delete_matching_files(const ByteString& name);

// True when both names lead to one and the same existing file.
bool is_same_file(const ByteString& first, const ByteString& second);

}  // namespace platform
