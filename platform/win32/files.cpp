#include "platform/files.hpp"

#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/win32/guarded_call.hpp"

namespace platform {

// On 32-bit Windows the security record is the 12-byte one callers expect.
static_assert(sizeof(void*) != 4 || sizeof(SECURITY_ATTRIBUTES) == 12);

namespace {

// Hidden, system, directory or volume label: never deleted.
constexpr DWORD not_deletable = 0x1E;

HANDLE handle_of(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

DWORD desired_access(FileAccess access) {
    switch (access) {
        case FileAccess::read_write: return GENERIC_READ | GENERIC_WRITE;
        case FileAccess::read_only: return GENERIC_READ;
        case FileAccess::write_only: return GENERIC_WRITE;
    }
    return GENERIC_READ;
}

DWORD clamped_count(std::size_t count) {
    return static_cast<DWORD>(std::min<std::size_t>(count, std::numeric_limits<DWORD>::max()));
}

// Everything up to and including the last separator: where the matches lie.
ByteString folder_part(const ByteString& name) {
    std::size_t last = name.find_last_of("\\/:");
    return last == ByteString::npos ? ByteString() : name.substr(0, last + 1);
}

// Any sharing allowed and no data access: only to learn which file a name means.
HANDLE open_for_identity(const ByteString& name) {
    return guarded_call([&] {
               return CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
           })
        .result;
}

bool identity_of(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
    return !guarded_call([&] { return GetFileInformationByHandle(file, &info); }).failed();
}

}  // namespace

namespace {

HANDLE create_file(const ByteString& name, FileAccess access, DWORD disposition, DWORD& error) {
    // Inheritable as asked; the extraction command is started without
    // inheritance, so it never receives the handle.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    auto call = guarded_call([&] {
        return CreateFileA(name.c_str(), desired_access(access), 0, &inheritable, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    });
    error = call.error;
    return call.result;
}

}  // namespace

bool open_file(const ByteString& name, FileAccess access, FileHandle& handle) {
    DWORD error;
    HANDLE file = create_file(name, access, OPEN_ALWAYS, error);
    // An existing file leaves ERROR_ALREADY_EXISTS behind: only the handle tells.
    if (file == INVALID_HANDLE_VALUE) return false;
    handle = reinterpret_cast<FileHandle>(file);
    return true;
}

OpenResult open_existing_file(const ByteString& name, FileAccess access, FileHandle& handle) {
    DWORD error;
    HANDLE file = create_file(name, access, OPEN_EXISTING, error);
    if (file == INVALID_HANDLE_VALUE)
        return error == ERROR_FILE_NOT_FOUND ? OpenResult::missing : OpenResult::refused;
    handle = reinterpret_cast<FileHandle>(file);
    return OpenResult::opened;
}

bool file_exists(const ByteString& name) {
    if (name.empty()) return false;
    return guarded_call([&] { return GetFileAttributesA(name.c_str()); }).result !=
           INVALID_FILE_ATTRIBUTES;
}

bool seek_file(FileHandle handle, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) return false;
    LONG high = static_cast<LONG>(offset >> 32);
    return !guarded_call([&] {
                return SetFilePointer(handle_of(handle), static_cast<LONG>(offset & 0xFFFFFFFFu),
                                      &high, FILE_BEGIN);
            }).failed();
}

Transfer read_file(FileHandle handle, char* into, std::size_t count) {
    DWORD got = 0;
    auto call = guarded_call(
        [&] { return ReadFile(handle_of(handle), into, clamped_count(count), &got, nullptr); });
    return Transfer{got, call.failed()};
}

Transfer write_file(FileHandle handle, const char* from, std::size_t count) {
    DWORD put = 0;
    auto call = guarded_call(
        [&] { return WriteFile(handle_of(handle), from, clamped_count(count), &put, nullptr); });
    return Transfer{put, call.failed()};
}

bool query_file_size(FileHandle handle, std::uint64_t& size) {
    DWORD high = 0;
    auto call = guarded_call([&] { return GetFileSize(handle_of(handle), &high); });
    if (call.failed()) return false;
    size = (static_cast<std::uint64_t>(high) << 32) | call.result;
    return true;
}

void truncate_file_here(FileHandle handle) {
    guarded_call([&] { return SetEndOfFile(handle_of(handle)); });
}

void close_file_handle(FileHandle handle) {
    guarded_call([&] { return CloseHandle(handle_of(handle)); });
}

void delete_matching_files(const ByteString& name) {
    WIN32_FIND_DATAA found;
    auto search = guarded_call([&] { return FindFirstFileA(name.c_str(), &found); });
    if (search.result == INVALID_HANDLE_VALUE) return;
    const ByteString folder = folder_part(name);
    bool more = !search.failed();
    while (more) {
        if ((found.dwFileAttributes & not_deletable) == 0) {
            const ByteString path = folder + found.cFileName;
            if (guarded_call([&] { return DeleteFileA(path.c_str()); }).failed()) break;
        }
        more = !guarded_call([&] { return FindNextFileA(search.result, &found); }).failed();
    }
    guarded_call([&] { return FindClose(search.result); });
}

bool is_same_file(const ByteString& first, const ByteString& second) {
    if (first.empty() || second.empty()) return false;
    HANDLE one = open_for_identity(first);
    if (one == INVALID_HANDLE_VALUE) return false;
    HANDLE two = open_for_identity(second);
    bool same = false;
    if (two != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION a, b;
        same = identity_of(one, a) && identity_of(two, b) &&
               a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
               a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
        guarded_call([&] { return CloseHandle(two); });
    }
    guarded_call([&] { return CloseHandle(one); });
    return same;
}

}  // namespace platform
