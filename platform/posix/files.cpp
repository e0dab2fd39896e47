#include "platform/files.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/fatal_errors.hpp"

namespace platform {

namespace {

int fd_of(FileHandle handle) { return static_cast<int>(handle); }

int open_flags(FileAccess access) {
    switch (access) {
        case FileAccess::read_write: return O_RDWR;
        case FileAccess::read_only: return O_RDONLY;
        case FileAccess::write_only: return O_WRONLY;
    }
    return O_RDONLY;
}

}  // namespace

namespace {

OpenResult open_with(const ByteString& name, int flags, FileHandle& handle) {
    // Not inherited by the extraction command; non-blocking so that a FIFO
    // of that name cannot hang the run.
    int fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        int error = errno;
        end_process_on_fatal_error(error);
        return error == ENOENT ? OpenResult::missing : OpenResult::refused;
    }
    struct stat status;
    // Only plain files are ours to work on. "No sharing" is an exclusive
    // lock: a second open of the same file, here or elsewhere, is refused.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return OpenResult::refused;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    handle = fd;
    return OpenResult::opened;
}

}  // namespace

bool open_file(const ByteString& name, FileAccess access, FileHandle& handle) {
    return open_with(name, open_flags(access) | O_CREAT, handle) == OpenResult::opened;
}

OpenResult open_existing_file(const ByteString& name, FileAccess access, FileHandle& handle) {
    return open_with(name, open_flags(access), handle);
}

bool file_exists(const ByteString& name) {
    struct stat status;
    return !name.empty() && lstat(name.c_str(), &status) == 0;
}

bool seek_file(FileHandle handle, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return lseek(fd_of(handle), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

namespace {

// The kernel moves at most about 2 GiB per call: carry on until the whole
// count is moved, the file ends, or the call fails.
template <typename Call>
Transfer move_all(std::size_t count, Call call) {
    Transfer transfer;
    while (transfer.count < count) {
        ssize_t moved = call(transfer.count);
        if (moved < 0 && errno == EINTR) continue;
        if (moved < 0) {
            transfer.failed = true;
            end_process_on_fatal_error(errno);
        }
        if (moved <= 0) break;
        transfer.count += static_cast<std::size_t>(moved);
    }
    return transfer;
}

}  // namespace

Transfer read_file(FileHandle handle, char* into, std::size_t count) {
    return move_all(count, [&](std::size_t done) {
        return ::read(fd_of(handle), into + done, count - done);
    });
}

Transfer write_file(FileHandle handle, const char* from, std::size_t count) {
    return move_all(count, [&](std::size_t done) {
        return ::write(fd_of(handle), from + done, count - done);
    });
}

bool query_file_size(FileHandle handle, std::uint64_t& size) {
    struct stat status;
    if (fstat(fd_of(handle), &status) != 0) return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

void truncate_file_here(FileHandle handle) {
    off_t here = lseek(fd_of(handle), 0, SEEK_CUR);
    if (here >= 0 && ftruncate(fd_of(handle), here) != 0) end_process_on_fatal_error(errno);
}

void close_file_handle(FileHandle handle) { ::close(fd_of(handle)); }

void delete_matching_files(const ByteString& name) {
    // Names match exactly here. Only a plain file is deleted, and one that
    // nobody may write stays, as a read-only file stays on Windows.
    struct stat status;
    if (lstat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return;
    // Unlinking works on an open file here: a file another run holds (its
    // lock) must stay, as Windows refuses to delete a file in use.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && unlink(name.c_str()) != 0)
        end_process_on_fatal_error(errno);
    ::close(fd);
}

bool is_same_file(const ByteString& first, const ByteString& second) {
    struct stat one, two;
    if (first.empty() || second.empty()) return false;
    if (stat(first.c_str(), &one) != 0 || stat(second.c_str(), &two) != 0) return false;
    return one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

}  // namespace platform
