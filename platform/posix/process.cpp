/*
 * Sleeps for a given time, and runs a command line as a child process and reports how it ended.
 * The line is cut into words at spaces, the first word is looked up as an executable file, and
 * that file is started with the words as its argv. A failed lookup ends the run before anything is
 * spawned; once the child exists the result is ran, with an exit code made from its wait status.
 */
#include "platform/process.hpp"

#include <errno.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/posix/fatal_errors.hpp"

extern char** environ;

namespace platform {

namespace {

// The pieces between runs of the separator; no empty pieces.
std::vector<ByteString> split_at(const ByteString& line, char separator) {
    // Doubled separators leave no empty word: "a  b" split at a space gives "a" and "b", and a
    // line of spaces gives an empty list.
    std::vector<ByteString> words;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t start = line.find_first_not_of(separator, at);
        if (start == ByteString::npos) break;
        std::size_t end = line.find(separator, start);
        if (end == ByteString::npos) end = line.size();
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

bool is_program(const ByteString& path) {
    struct stat status;
    // The regular-file test is needed because a folder that may be searched also passes access
    // with X_OK.
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

ByteString own_folder() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    ByteString exe(path, static_cast<std::size_t>(length));
    std::size_t slash = exe.rfind('/');
    // The slash stays on, so a file name can be appended directly: "/opt/x/run" gives "/opt/x/".
    return slash == ByteString::npos ? ByteString() : exe.substr(0, slash + 1);
}

struct ProgramLookup {
    ByteString path;         // empty when no program of that name was found
    bool seen_name = false;  // something of that name was there, but no program
};

// As Windows looks for a program named on a command line: the program's
// own folder, then the current folder, then PATH.
ProgramLookup find_program(const ByteString& name) {
    std::vector<ByteString> candidates;
    // A name with a slash is a path already: it is tried as it stands and PATH is not searched.
    if (name.find('/') != ByteString::npos) {
        candidates.push_back(name);
    } else {
        std::vector<ByteString> folders{own_folder(), "./"};
        if (const char* path = std::getenv("PATH"))
            for (const ByteString& folder : split_at(path, ':')) folders.push_back(folder + "/");
        for (const ByteString& folder : folders)
            if (!folder.empty()) candidates.push_back(folder + name);
    }
    ProgramLookup lookup;
    for (const ByteString& candidate : candidates) {
        if (is_program(candidate)) {
            lookup.path = candidate;
            return lookup;
        }
        struct stat status;
        // A folder or a file that may not be executed lands here; the search goes on, and a later
        // match still wins.
        if (stat(candidate.c_str(), &status) == 0) lookup.seen_name = true;
    }
    return lookup;
}

}  // namespace

void pause_milliseconds(unsigned milliseconds) {
    // 1500 ms becomes 1 s and 500000000 ns, which keeps the nanoseconds below one second as
    // nanosleep requires.
    struct timespec left {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep stores the time remaining in left, so the next turn sleeps only for
    // the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

namespace {

CommandRun spawn_and_wait(const ByteString& command_buffer) {
    std::vector<ByteString> words = split_at(command_buffer, ' ');
    if (words.empty()) return {CommandStart::not_found};
    ProgramLookup lookup = find_program(words[0]);
    if (lookup.path.empty())
        return {lookup.seen_name ? CommandStart::not_started : CommandStart::not_found};
    const ByteString& program = lookup.path;
    std::vector<char*> argv;
    // argv points into the strings of words, so words must stay unchanged until posix_spawn
    // returns.
    for (ByteString& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Never through a shell: the image path is passed as it stands.
    pid_t child;
    // posix_spawn returns its error number instead of setting errno.
    int error = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        end_process_on_fatal_error(error);
        return {CommandStart::not_started};
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        // A signal that interrupts the wait only repeats it; any other failure loses the status
        // and counts as exit code 1.
        if (errno != EINTR) return {CommandStart::ran, 1};
    }
    if (WIFEXITED(status)) return {CommandStart::ran, static_cast<std::uint32_t>(WEXITSTATUS(status))};
    // A child ended by signal 9 gives 128 + 9 = 137.
    return {CommandStart::ran, 128u + static_cast<std::uint32_t>(WTERMSIG(status))};
}

}  // namespace

CommandRun run_command_and_wait(const ByteString& command_buffer) { return spawn_and_wait(command_buffer); }

}  // namespace platform
