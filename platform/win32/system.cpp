#include "platform/system.hpp"

#include <windows.h>

namespace platform {

// Windows hands over the command line whole, exactly as the caller wrote it.
ByteString process_command_line(int, char**) { return GetCommandLineA(); }

std::vector<ByteString> command_words(int, char**) {
    const ByteString line = GetCommandLineA();
    std::vector<ByteString> words;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(' ', at)) != ByteString::npos) {
        std::size_t end = line.find(' ', at);
        if (end == ByteString::npos) end = line.size();
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

char folder_separator() { return '\\'; }

bool set_up_thread_state() { return TlsAlloc() != TLS_OUT_OF_INDEXES; }

void end_process(int exit_code) { ExitProcess(static_cast<UINT>(exit_code)); }

}  // namespace platform
