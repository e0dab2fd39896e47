#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/byte_string.hpp"

// Files are known by small numbers; positions are 1-based.
using FileNumber = std::int16_t;

constexpr FileNumber module_file = 1;  // original.tmp
constexpr FileNumber block_file = 2;   // the block file in use
constexpr FileNumber log_file = 3;     // VRXLOG.TXT

void open_binary(FileNumber number, const ByteString& name);
void open_output(FileNumber number, const ByteString& name);

ByteString read_field(FileNumber number, std::int64_t position, std::size_t length);
ByteString read_next(FileNumber number, std::size_t length);

// A whole file read straight into storage of its size that was never
// filled first: loading a module of any size is one pass over it.
struct WholeFile {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;

    std::string_view view() const { return {bytes.get(), size}; }
    std::span<char> span() { return {bytes.get(), size}; }
};

WholeFile load_whole_file_in_place(FileNumber number, const ByteString& name);

// What a file that must already be there turned out to be.
enum class FileCheck { ready, missing, empty, unreadable, too_large };

// "block1.bin is missing." and the like, for a file that is not ready.
ByteString file_check_text(const ByteString& name, FileCheck check);

// Looks at an existing file without creating, reading or keeping it.
FileCheck check_existing_file(const ByteString& name);

// Loads an existing file whole under number, as load_whole_file_in_place
// does, but a missing file is not created and a load that fails says why.
FileCheck load_existing_file(FileNumber number, const ByteString& name, WholeFile& whole);
FileCheck load_existing_file(FileNumber number, const ByteString& name, ByteString& bytes);

// True when every byte reached the file.
bool store_whole_file(FileNumber number, std::string_view bytes);
void write_bytes(FileNumber number, const ByteString& bytes);

std::uint64_t file_size(FileNumber number);

void close_file(FileNumber number);
void close_all_files();

void delete_files(const ByteString& name);
