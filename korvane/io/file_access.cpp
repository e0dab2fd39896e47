#include "korvane/io/file_access.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "platform/files.hpp"

namespace {

enum class FileKind { binary, output };

struct OpenFile {
    FileNumber number;
    platform::FileHandle handle;
    FileKind kind;
    platform::FileAccess access;
    ByteString name;
};

// Newest entry first: close_all_files closes the most recent open first.
std::vector<OpenFile> OpenFileTable;

OpenFile* find_open(FileNumber number) {
    for (OpenFile& file : OpenFileTable)
        if (file.number == number) return &file;
    return nullptr;
}

void enter(FileNumber number, platform::FileHandle handle, FileKind kind,
           platform::FileAccess access, const ByteString& name) {
    OpenFileTable.insert(OpenFileTable.begin(), OpenFile{number, handle, kind, access, name});
    platform::seek_file(handle, 0);
}

// Reads length bytes into place; what was not delivered becomes 0x00 after
// a short read and a space after a failed one, as if read into spaces.
void read_into(const OpenFile& file, char* into, std::size_t length) {
    if (length == 0) return;
    platform::Transfer read = platform::read_file(file.handle, into, length);
    std::fill(into + read.count, into + length, read.failed ? ' ' : '\0');
}

ByteString read_here(const OpenFile& file, std::size_t length) {
    ByteString bytes(length, ' ');
    read_into(file, bytes.data(), length);
    return bytes;
}

void close_entry(std::vector<OpenFile>::iterator entry) {
    OpenFile file = *entry;
    OpenFileTable.erase(entry);
    if (file.kind == FileKind::output) platform::truncate_file_here(file.handle);
    platform::close_file_handle(file.handle);
}

}  // namespace

void open_binary(FileNumber number, const ByteString& name) {
    if (find_open(number)) return;
    platform::FileHandle handle;
    if (platform::open_file(name, platform::FileAccess::read_write, handle)) {
        enter(number, handle, FileKind::binary, platform::FileAccess::read_write, name);
    } else if (platform::open_file(name, platform::FileAccess::read_only, handle)) {
        enter(number, handle, FileKind::binary, platform::FileAccess::read_only, name);
    }
}

void open_output(FileNumber number, const ByteString& name) {
    if (find_open(number)) return;
    platform::FileHandle handle;
    if (!platform::open_file(name, platform::FileAccess::write_only, handle)) return;
    enter(number, handle, FileKind::output, platform::FileAccess::write_only, name);
    platform::truncate_file_here(handle);
}

ByteString read_field(FileNumber number, std::int64_t position, std::size_t length) {
    const OpenFile* file = find_open(number);
    if (!file || file->kind != FileKind::binary || position < 1) return ByteString(length, ' ');
    if (!platform::seek_file(file->handle, static_cast<std::uint64_t>(position - 1)))
        return ByteString(length, ' ');
    return read_here(*file, length);
}

ByteString read_next(FileNumber number, std::size_t length) {
    const OpenFile* file = find_open(number);
    if (!file || file->kind != FileKind::binary) return ByteString(length, ' ');
    return read_here(*file, length);
}

namespace {

// Positions in an image are 32-bit signed: a file they cannot address
// whole is not loaded, so it is never patched at a wrong place.
bool too_large_to_load(std::uint64_t size) {
    return size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
}

// new char[] leaves the bytes as they are: the read is the only pass.
bool allocate(WholeFile& whole, std::uint64_t size) {
    whole.size = static_cast<std::size_t>(size);
    whole.bytes.reset(new (std::nothrow) char[whole.size]);
    if (!whole.bytes) whole.size = 0;
    return whole.bytes != nullptr;
}

}  // namespace

WholeFile load_whole_file_in_place(FileNumber number, const ByteString& name) {
    open_binary(number, name);
    std::uint64_t size = file_size(number);
    WholeFile whole;
    if (too_large_to_load(size) || !allocate(whole, size)) return {};
    const OpenFile* file = find_open(number);
    if (!file || file->kind != FileKind::binary) {
        std::fill(whole.bytes.get(), whole.bytes.get() + whole.size, ' ');
        return whole;
    }
    read_into(*file, whole.bytes.get(), whole.size);
    return whole;
}

namespace {

// Read-write when allowed, else read-only, as open_binary opens.
platform::OpenResult open_existing(const ByteString& name, platform::FileHandle& handle,
                                   platform::FileAccess& access) {
    access = platform::FileAccess::read_write;
    platform::OpenResult result = platform::open_existing_file(name, access, handle);
    if (result != platform::OpenResult::refused) return result;
    access = platform::FileAccess::read_only;
    return platform::open_existing_file(name, access, handle);
}

}  // namespace

ByteString file_check_text(const ByteString& name, FileCheck check) {
    switch (check) {
        case FileCheck::ready: return name + " is ready.";
        case FileCheck::missing: return name + " is missing.";
        case FileCheck::empty: return name + " is empty.";
        case FileCheck::unreadable: return name + " cannot be read.";
        case FileCheck::too_large: return name + " is too large to check (2 GiB or more).";
    }
    return name + " cannot be read.";
}

namespace {

// What a file's size alone says of it.
FileCheck check_size(std::uint64_t size) {
    if (size == 0) return FileCheck::empty;
    if (too_large_to_load(size)) return FileCheck::too_large;
    return FileCheck::ready;
}

}  // namespace

FileCheck check_existing_file(const ByteString& name) {
    platform::FileHandle handle;
    platform::FileAccess access;
    platform::OpenResult opened = open_existing(name, handle, access);
    if (opened == platform::OpenResult::missing) return FileCheck::missing;
    if (opened == platform::OpenResult::refused) return FileCheck::unreadable;
    std::uint64_t size = 0;
    const FileCheck check =
        platform::query_file_size(handle, size) ? check_size(size) : FileCheck::unreadable;
    platform::close_file_handle(handle);
    return check;
}

FileCheck load_existing_file(FileNumber number, const ByteString& name, WholeFile& whole) {
    whole = {};
    if (!find_open(number)) {
        platform::FileHandle handle;
        platform::FileAccess access;
        platform::OpenResult opened = open_existing(name, handle, access);
        if (opened == platform::OpenResult::missing) return FileCheck::missing;
        if (opened == platform::OpenResult::refused) return FileCheck::unreadable;
        enter(number, handle, FileKind::binary, access, name);
    }
    const OpenFile* file = find_open(number);
    std::uint64_t size = 0;
    if (file->kind != FileKind::binary || !platform::query_file_size(file->handle, size))
        return FileCheck::unreadable;
    if (FileCheck check = check_size(size); check != FileCheck::ready) return check;
    if (!allocate(whole, size)) return FileCheck::unreadable;
    platform::seek_file(file->handle, 0);
    platform::Transfer read = platform::read_file(file->handle, whole.bytes.get(), whole.size);
    if (read.failed || read.count != whole.size) {
        whole = {};
        return FileCheck::unreadable;
    }
    return FileCheck::ready;
}

FileCheck load_existing_file(FileNumber number, const ByteString& name, ByteString& bytes) {
    WholeFile whole;
    FileCheck check = load_existing_file(number, name, whole);
    bytes.assign(whole.view());
    return check;
}

bool store_whole_file(FileNumber number, std::string_view bytes) {
    const OpenFile* file = find_open(number);
    if (!file || file->kind != FileKind::binary || file->access != platform::FileAccess::read_write)
        return false;
    if (!platform::seek_file(file->handle, 0)) return false;
    platform::Transfer written = platform::write_file(file->handle, bytes.data(), bytes.size());
    return !written.failed && written.count == bytes.size();
}

void write_bytes(FileNumber number, const ByteString& bytes) {
    const OpenFile* file = find_open(number);
    if (!file || file->kind != FileKind::output || bytes.empty()) return;
    platform::write_file(file->handle, bytes.data(), bytes.size());
}

std::uint64_t file_size(FileNumber number) {
    const OpenFile* file = find_open(number);
    std::uint64_t size = 0;
    if (!file || !platform::query_file_size(file->handle, size)) return 0;
    return size;
}

void close_file(FileNumber number) {
    auto entry = std::find_if(OpenFileTable.begin(), OpenFileTable.end(),
                              [number](const OpenFile& file) { return file.number == number; });
    if (entry != OpenFileTable.end()) close_entry(entry);
}

void close_all_files() {
    while (!OpenFileTable.empty()) close_entry(OpenFileTable.begin());
}

void delete_files(const ByteString& name) {
    if (!name.empty()) platform::delete_matching_files(name);
}
