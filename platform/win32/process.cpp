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

// start: how the child's window and standard handles are set; inherit:
// whether the handles start names pass on (and only those are inheritable).
CommandRun start_and_wait(const ByteString& command_buffer, STARTUPINFOA& start, BOOL inherit) {
    // CreateProcessA may write into its command line: hand it a copy.
    std::vector<char> command(command_buffer.begin(), command_buffer.end());
    command.push_back('\0');
    SECURITY_ATTRIBUTES not_inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    PROCESS_INFORMATION started{};
    auto call = guarded_call([&] {
        return CreateProcessA(nullptr, command.data(), &not_inheritable, &not_inheritable, inherit,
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
    return start_and_wait(command_buffer, start, FALSE);
}

CommandRun run_command_into_file(const ByteString& command_buffer, const std::filesystem::path& output_path) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE output = CreateFileW(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) return {CommandStart::not_started};
    HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                               OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA start = shown_window();
    start.dwFlags |= STARTF_USESTDHANDLES;
    start.hStdInput = input;
    start.hStdOutput = output;
    start.hStdError = output;
    // Inheritable: these two, and what whoever started us made so.
    const CommandRun run = start_and_wait(command_buffer, start, TRUE);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    CloseHandle(output);
    return run;
}

}  // namespace platform
