#include "platform/arguments.hpp"

#include <windows.h>

#include <algorithm>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace platform {

namespace {

constexpr char32_t replacement = 0xFFFD;
// Older consoles refuse one write of more than 64 KiB.
constexpr std::size_t characters_per_write = 8000;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void append_utf8(ByteString& text, char32_t c) {
    const auto byte = [&](char32_t value) { text += static_cast<char>(value); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | c >> 6), byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | c >> 12), byte(0x80 | (c >> 6 & 0x3F)), byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | c >> 18), byte(0x80 | (c >> 12 & 0x3F)), byte(0x80 | (c >> 6 & 0x3F)), byte(0x80 | (c & 0x3F));
    }
}

void append_utf16(std::wstring& wide, char32_t c) {
    if (c < 0x10000) {
        wide += static_cast<wchar_t>(c);
    } else {
        wide += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        wide += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

ByteString utf8_of(std::wstring_view wide) {
    ByteString text;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (is_high_surrogate(c) && i + 1 < wide.size() && is_low_surrogate(wide[i + 1]))
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        else if (is_high_surrogate(c) || is_low_surrogate(c))
            c = replacement;
        append_utf8(text, c);
    }
    return text;
}

// The length of the UTF-8 character text starts with, and its code point;
// length 0 when none starts there (a stray byte, an overlong form, a
// surrogate, a character cut short).
struct Utf8Character {
    std::size_t length = 0;
    char32_t code_point = 0;
};

Utf8Character utf8_character(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {1, lead};
    std::size_t length = 0;
    char32_t c = 0, lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, c = lead & 0x1F, lowest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, c = lead & 0x0F, lowest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, c = lead & 0x07, lowest = 0x10000;
    if (length == 0 || text.size() < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {};
        c = c << 6 | (byte(i) & 0x3F);
    }
    if (c < lowest || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return {};
    return {length, c};
}

// UTF-8 text as UTF-16; a byte that starts no character becomes stray(byte).
template <typename Stray>
std::wstring utf16_of(std::string_view text, Stray stray) {
    std::wstring wide;
    while (!text.empty()) {
        const Utf8Character character = utf8_character(text);
        if (character.length == 0) {
            wide += stray(text[0]);
            text.remove_prefix(1);
        } else {
            append_utf16(wide, character.code_point);
            text.remove_prefix(character.length);
        }
    }
    return wide;
}

// CommandLineToArgvW, looked up when it is needed: our programs import only
// kernel32 and msvcrt (the packages' tests hold them to it), and shell32,
// which has it, is on every Windows.
using SplitCommandLine = LPWSTR*(WINAPI*)(LPCWSTR, int*);

SplitCommandLine command_line_splitter() {
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (!shell) return nullptr;
    return reinterpret_cast<SplitCommandLine>(
        reinterpret_cast<void (*)()>(GetProcAddress(shell, "CommandLineToArgvW")));
}

std::wstring ansi_to_utf16(const char* text) {
    const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (size <= 1) return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
    wide.resize(static_cast<std::size_t>(size - 1));
    return wide;
}

// The UTF-8 text of std::cout or std::cerr on a console, written there as
// UTF-16 (WriteConsoleW): the console's own code page (437 or 850, say)
// holds few of the names a user can give. A byte that is no part of a UTF-8
// character shows as that code page shows it: such bytes come only in the
// lines of korvane or readd, passed on when one fails, which were made for
// the console as it is.
class ConsoleText final : public std::streambuf {
public:
    explicit ConsoleText(HANDLE console) : console_(console) {}

protected:
    int_type overflow(int_type byte) override {
        if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
        const char c = traits_type::to_char_type(byte);
        xsputn(&c, 1);
        return byte;
    }

    // Whole lines go out as they come, as with a line-buffered stream; a
    // line end is never inside a character.
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        pending_.append(bytes, static_cast<std::size_t>(count));
        const std::size_t line_end = pending_.rfind('\n');
        if (line_end != ByteString::npos) write_out(line_end + 1);
        return count;
    }

    int sync() override {
        write_out(pending_.size());
        return 0;
    }

private:
    void write_out(std::size_t count) {
        const UINT code_page = GetConsoleOutputCP();
        std::wstring wide = utf16_of(std::string_view(pending_).substr(0, count), [code_page](char byte) {
            wchar_t shown = L'\0';
            return MultiByteToWideChar(code_page, 0, &byte, 1, &shown, 1) == 1 ? shown
                                                                                  : static_cast<wchar_t>(replacement);
        });
        pending_.erase(0, count);
        std::wstring_view rest(wide);
        while (!rest.empty()) {
            std::size_t part = std::min(rest.size(), characters_per_write);
            if (part < rest.size() && is_high_surrogate(rest[part - 1])) --part;
            DWORD written = 0;
            // A console that refuses the write shows nothing more of it.
            if (!WriteConsoleW(console_, rest.data(), static_cast<DWORD>(part), &written, nullptr)) return;
            rest.remove_prefix(part);
        }
    }

    HANDLE console_;
    ByteString pending_;
};

void show_on_console(std::ostream& stream, DWORD which) {
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) return;
    stream.flush();
    // Never deleted: the streams are flushed once more as the process ends.
    stream.rdbuf(new ConsoleText(handle));
}

}  // namespace

std::vector<ByteString> program_arguments(int argc, char** argv) {
    std::vector<ByteString> words;
    int count = 0;
    const SplitCommandLine split = command_line_splitter();
    if (LPWSTR* wide = split ? split(GetCommandLineW(), &count) : nullptr) {
        for (int i = 0; i < count; ++i) words.push_back(utf8_of(wide[i]));
        LocalFree(wide);
        return words;
    }
    // The C runtime's words, in the ANSI code page: a name it cannot hold has '?' in it.
    for (int i = 0; i < argc; ++i) words.push_back(utf8_of(ansi_to_utf16(argv[i])));
    return words;
}

std::filesystem::path path_of_text(const ByteString& text) {
    return std::filesystem::path(utf16_of(text, [](char) { return static_cast<wchar_t>(replacement); }));
}

ByteString text_of_path(const std::filesystem::path& path) { return utf8_of(path.native()); }

std::filesystem::path running_program_file() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        // A name that fills the buffer was cut short.
        if (length < name.size()) return std::filesystem::path(name.substr(0, length));
        if (name.size() >= 32768) return {};
        name.resize(name.size() * 2);
    }
}

void show_text_on_console() {
    static bool shown = false;
    if (shown) return;
    shown = true;
    show_on_console(std::cout, STD_OUTPUT_HANDLE);
    show_on_console(std::cerr, STD_ERROR_HANDLE);
}

}  // namespace platform
