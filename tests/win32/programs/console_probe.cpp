// Test helper for the Wine suite. Works through its arguments in order:
//   out FILE          where the report goes (one line per finding)
//   fill              every cell of the screen: 'A'+row, attribute 0x1E; cursor to 0,0
//   cursor X Y        moves the cursor
//   keys RECORDS      injects input records: VK:SCAN:CHAR:DOWN (hex) or "mouse", joined by '/'
//   hold FILE         opens FILE without sharing and keeps it open to the end
//   attrib FILE HEX   sets FILE's attributes
//   stdout FILE       the next run gets FILE as standard output (and our own stderr/stdin)
//   run HEX           starts the command line given in hex, on this console, in this folder
//   alive MS          reports "alive 1" when the program still runs after MS ms, else "alive 0"
//   shown HEX MS      reports "shown 1" once the screen shows the text given in hex (rows read
//                     as one string, so a wrapped line counts), "shown 0" when the program
//                     ended without it or MS ms passed
//   drained MS        reports "drained 1" once the console input is empty (the program has
//                     read every event), "drained 0" when the program ended first or MS ms passed
//   wait MS           reports "exit CODE", or "exit timeout" (and ends it) after MS ms
//   screen            reports "size W H", "cursor X Y" and "row N HEX" (char, attribute per cell)
//   pending           reports "pending N", the events left in the console input
//   control N         sends console control event N (0 Ctrl+C, 1 Ctrl+Break) to the console
// Started as rk.com it only records its command line in rk-command-line.txt
// and, in rk-log-open.txt, the error of an attempt to open VRXLOG.TXT; when
// rk-leaves-bios-rom.txt is there it also leaves a BIOS.ROM, and where no
// original.tmp is there it leaves a small one, as an
// extraction may. It always ends with exit code 0, as a working rk.com does,
// also where the folder lets it write nothing.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/hex_digits.hpp"

namespace {

FILE* report = nullptr;
HANDLE child = nullptr;
HANDLE child_stdout = INVALID_HANDLE_VALUE;

void say(const std::string& line) {
    if (!report) return;
    std::fwrite(line.data(), 1, line.size(), report);
    std::fputc('\n', report);
    std::fflush(report);
}

std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return bytes;
}

std::string to_hex(const unsigned char* bytes, std::size_t count) {
    std::string hex;
    for (std::size_t i = 0; i < count; ++i) hex += hex_digits(bytes[i], 2);
    return hex;
}

HANDLE screen() {
    return CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

void fill_screen() {
    HANDLE out = screen();
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info)) {
        say("fill failed");
        return;
    }
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        std::vector<CHAR_INFO> row(static_cast<std::size_t>(info.dwSize.X));
        for (CHAR_INFO& cell : row) {
            cell.Char.AsciiChar = static_cast<char>('A' + y % 26);
            cell.Attributes = 0x1E;
        }
        SMALL_RECT place{0, y, static_cast<SHORT>(info.dwSize.X - 1), y};
        WriteConsoleOutputA(out, row.data(), COORD{info.dwSize.X, 1}, COORD{0, 0}, &place);
    }
    SetConsoleCursorPosition(out, COORD{0, 0});
    CloseHandle(out);
}

void dump_screen() {
    HANDLE out = screen();
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info)) {
        say("screen failed");
        return;
    }
    say("size " + std::to_string(info.dwSize.X) + " " + std::to_string(info.dwSize.Y));
    say("cursor " + std::to_string(info.dwCursorPosition.X) + " " +
        std::to_string(info.dwCursorPosition.Y));
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        std::vector<CHAR_INFO> row(static_cast<std::size_t>(info.dwSize.X));
        SMALL_RECT place{0, y, static_cast<SHORT>(info.dwSize.X - 1), y};
        ReadConsoleOutputA(out, row.data(), COORD{info.dwSize.X, 1}, COORD{0, 0}, &place);
        std::string cells;
        for (const CHAR_INFO& cell : row) {
            unsigned char pair[2] = {static_cast<unsigned char>(cell.Char.AsciiChar),
                                     static_cast<unsigned char>(cell.Attributes)};
            cells += to_hex(pair, 2);
        }
        say("row " + std::to_string(y) + " " + cells);
    }
    CloseHandle(out);
}

// Every cell's character, row after row.
std::string screen_text() {
    HANDLE out = screen();
    CONSOLE_SCREEN_BUFFER_INFO info;
    std::string text;
    if (GetConsoleScreenBufferInfo(out, &info)) {
        std::vector<char> cells(static_cast<std::size_t>(info.dwSize.X) * info.dwSize.Y);
        DWORD read = 0;
        if (ReadConsoleOutputCharacterA(out, cells.data(), static_cast<DWORD>(cells.size()),
                                        COORD{0, 0}, &read))
            text.assign(cells.data(), read);
    }
    CloseHandle(out);
    return text;
}

DWORD input_events() {
    HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD count = 0;
    GetNumberOfConsoleInputEvents(in, &count);
    CloseHandle(in);
    return count;
}

bool child_running() { return child && WaitForSingleObject(child, 0) == WAIT_TIMEOUT; }

// Polls until the condition holds, the program has ended or the net of
// milliseconds has passed: nothing signals these states by themselves.
template <typename Condition>
bool polled(DWORD milliseconds, Condition holds) {
    DWORD start = GetTickCount();
    for (;;) {
        if (holds()) return true;
        if (!child_running()) return holds();
        if (GetTickCount() - start > milliseconds) return false;
        Sleep(5);
    }
}

void inject_keys(const std::string& list) {
    HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
    std::vector<INPUT_RECORD> records;
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t end = list.find('/', at);
        if (end == std::string::npos) end = list.size();
        std::string token = list.substr(at, end - at);
        at = end + 1;
        if (token.empty()) continue;
        INPUT_RECORD record{};
        if (token == "mouse") {
            record.EventType = MOUSE_EVENT;
            record.Event.MouseEvent.dwButtonState = FROM_LEFT_1ST_BUTTON_PRESSED;
        } else {
            unsigned vk = 0, scan = 0, character = 0, down = 0;
            std::sscanf(token.c_str(), "%x:%x:%x:%x", &vk, &scan, &character, &down);
            record.EventType = KEY_EVENT;
            KEY_EVENT_RECORD& key = record.Event.KeyEvent;
            key.bKeyDown = down != 0;
            key.wRepeatCount = 1;
            key.wVirtualKeyCode = static_cast<WORD>(vk);
            key.wVirtualScanCode = static_cast<WORD>(scan);
            key.uChar.AsciiChar = static_cast<char>(character);
        }
        records.push_back(record);
    }
    DWORD written = 0;
    if (!WriteConsoleInputA(in, records.data(), static_cast<DWORD>(records.size()), &written) ||
        written != records.size())
        say("keys failed");
    CloseHandle(in);
}

void start(const std::string& command_line) {
    std::vector<char> command(command_line.begin(), command_line.end());
    command.push_back('\0');
    STARTUPINFOA info{};
    info.cb = sizeof info;
    BOOL inherit = FALSE;
    if (child_stdout != INVALID_HANDLE_VALUE) {
        info.dwFlags = STARTF_USESTDHANDLES;
        info.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        info.hStdOutput = child_stdout;
        info.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        inherit = TRUE;
    }
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, inherit, 0, nullptr, nullptr,
                        &info, &started)) {
        say("run failed " + std::to_string(GetLastError()));
        return;
    }
    CloseHandle(started.hThread);
    child = started.hProcess;
    if (child_stdout != INVALID_HANDLE_VALUE) {
        CloseHandle(child_stdout);
        child_stdout = INVALID_HANDLE_VALUE;
    }
}

void wait_for_child(DWORD milliseconds) {
    if (!child) return say("exit none");
    if (WaitForSingleObject(child, milliseconds) == WAIT_TIMEOUT) {
        TerminateProcess(child, 99);
        WaitForSingleObject(child, INFINITE);
        say("exit timeout");
    } else {
        DWORD code = 0;
        GetExitCodeProcess(child, &code);
        say("exit " + std::to_string(code));
    }
    CloseHandle(child);
    child = nullptr;
}

// A handler of our own, not the inherited "ignore Ctrl+C" flag: the
// program under test must stand the events by itself.
BOOL WINAPI survive_control_event(DWORD) { return TRUE; }

int record_command_line(const char* line) {
    FILE* file = std::fopen("rk-command-line.txt", "wb");
    if (!file) return 0;
    std::fwrite(line, 1, std::strlen(line), file);
    std::fclose(file);
    // Where no module is there yet, it leaves a small one, as an extraction
    // does, so that the run goes on to its checks.
    if (GetFileAttributesA("original.tmp") == INVALID_FILE_ATTRIBUTES) {
        if (FILE* module = std::fopen("original.tmp", "wb")) {
            std::fputs("module left by the probe", module);
            std::fclose(module);
        }
    }
    if (GetFileAttributesA("rk-leaves-bios-rom.txt") != INVALID_FILE_ATTRIBUTES) {
        if (FILE* leftover = std::fopen("BIOS.ROM", "wb")) std::fclose(leftover);
    }
    // The caller holds its run log without sharing: even a shared read must fail.
    HANDLE log = CreateFileA("VRXLOG.TXT", GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    DWORD error = log == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
    if (FILE* result = std::fopen("rk-log-open.txt", "wb")) {
        std::fprintf(result, "%lu", static_cast<unsigned long>(error));
        std::fclose(result);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* line = GetCommandLineA();
    if (std::strncmp(line, "rk.com", 6) == 0) return record_command_line(line);
    std::vector<HANDLE> held;
    SetConsoleCtrlHandler(survive_control_event, TRUE);
    for (int i = 1; i < argc; ++i) {
        std::string op = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        auto number = [&]() { return static_cast<DWORD>(std::strtoul(next().c_str(), nullptr, 10)); };
        if (op == "out") {
            report = std::fopen(next().c_str(), "wb");
        } else if (op == "fill") {
            fill_screen();
        } else if (op == "cursor") {
            SHORT x = static_cast<SHORT>(number());
            SHORT y = static_cast<SHORT>(number());
            HANDLE out = screen();
            SetConsoleCursorPosition(out, COORD{x, y});
            CloseHandle(out);
        } else if (op == "keys") {
            inject_keys(next());
        } else if (op == "hold") {
            std::string name = next();
            HANDLE file = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) say("hold failed " + std::to_string(GetLastError()));
            held.push_back(file);
        } else if (op == "attrib") {
            std::string name = next();
            DWORD attributes = static_cast<DWORD>(std::strtoul(next().c_str(), nullptr, 16));
            if (!SetFileAttributesA(name.c_str(), attributes))
                say("attrib failed " + std::to_string(GetLastError()));
        } else if (op == "stdout") {
            SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
            child_stdout = CreateFileA(next().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        } else if (op == "run") {
            start(from_hex(next()));
        } else if (op == "alive") {
            DWORD milliseconds = number();
            say(std::string("alive ") +
                (child && WaitForSingleObject(child, milliseconds) == WAIT_TIMEOUT ? "1" : "0"));
        } else if (op == "shown") {
            std::string text = from_hex(next());
            DWORD milliseconds = number();
            bool seen = polled(milliseconds, [&] { return screen_text().find(text) != std::string::npos; });
            say(std::string("shown ") + (seen ? "1" : "0"));
        } else if (op == "drained") {
            bool empty = polled(number(), [] { return input_events() == 0; });
            say(std::string("drained ") + (empty ? "1" : "0"));
        } else if (op == "ready") {
            // The program has set its console input mode to 0: from now on
            // Ctrl+C arrives as a key, not as a control event.
            DWORD deadline = GetTickCount() + number();
            HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
            DWORD mode = 1;
            while (GetConsoleMode(in, &mode) && mode != 0 && GetTickCount() < deadline) Sleep(5);
            CloseHandle(in);
            say(std::string("ready ") + (mode == 0 ? "1" : "0"));
        } else if (op == "wait") {
            wait_for_child(number());
        } else if (op == "screen") {
            dump_screen();
        } else if (op == "pending") {
            say("pending " + std::to_string(input_events()));
        } else if (op == "control") {
            if (!GenerateConsoleCtrlEvent(number(), 0))
                say("control failed " + std::to_string(GetLastError()));
        } else {
            say("unknown " + op);
        }
    }
    for (HANDLE file : held)
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    say("done");
    return 0;
}
