#pragma once

#include <windows.h>

namespace platform {

template <typename Result>
struct Guarded {
    Result result;
    DWORD error;  // the last-error code the call left behind
    bool failed() const { return error != 0; }
};

// Every file, delete and process call goes through here: no system message
// box (drive not ready and the like) may stop the run, and damaged memory or
// a bad environment (errors 7, 9, 10) ends the process with exit code 255.
template <typename Call>
auto guarded_call(Call call) -> Guarded<decltype(call())> {
    UINT previous_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    SetLastError(0);
    auto result = call();
    DWORD error = GetLastError();
    SetErrorMode(previous_mode);
    if (error == ERROR_ARENA_TRASHED || error == ERROR_INVALID_BLOCK || error == ERROR_BAD_ENVIRONMENT)
        ExitProcess(255);
    return {result, error};
}

}  // namespace platform
