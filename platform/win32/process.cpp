#include "platform/process.hpp"

#include <windows.h>

#include <vector>

#include "platform/win32/guarded_call.hpp"

namespace platform {

// On 32-bit Windows: the 12-byte security record, the 68-byte start record.
static_assert(sizeof(void*) != 4 ||
              (sizeof(SECURITY_ATTRIBUTES) == 12 && sizeof(STARTUPINFOA) == 68));

void pause_milliseconds(unsigned milliseconds) { Sleep(milliseconds); }

namespace {

// start: how the child's window is shown; no handle of ours passes on.
CommandRun start_and_wait(const ByteString& command_buffer, STARTUPINFOA& start) {
    // CreateProcessA may write into its command line: hand it a copy.
    std::vector<char> command(command_buffer.begin(), command_buffer.end());
    command.push_back('\0');
    SECURITY_ATTRIBUTES not_inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    PROCESS_INFORMATION started{};
    auto call = guarded_call([&] {
        return CreateProcessA(nullptr, command.data(), &not_inheritable, &not_inheritable, FALSE,
                              NORMAL_PRIORITY_CLASS, nullptr, nullptr, &start, &started);
    });
    if (!call.result) {
        bool missing = call.error == ERROR_FILE_NOT_FOUND || call.error == ERROR_PATH_NOT_FOUND;
        return {missing ? CommandStart::not_found : CommandStart::not_started};
    }
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD exit_code = 1;
    if (!GetExitCodeProcess(started.hProcess, &exit_code)) exit_code = 1;
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    return {CommandStart::ran, exit_code};
}

STARTUPINFOA shown_window() {
    STARTUPINFOA start{};
    start.cb = sizeof(STARTUPINFOA);
    start.dwFlags = STARTF_USESHOWWINDOW;
    start.wShowWindow = SW_SHOWNORMAL;
    return start;
}

}  // namespace

CommandRun run_command_and_wait(const ByteString& command_buffer) {
    // Same console, directory and environment; none of our handles passes on.
    STARTUPINFOA start = shown_window();
    return start_and_wait(command_buffer, start);
}

}  // namespace platform
