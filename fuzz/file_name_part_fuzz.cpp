// The name part of any path, with the backslash, the slash or any other
// byte as the separator: a suffix of the path holding no separator, empty
// for an empty path or one longer than 260 bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvane/io/command_line.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/fuzz_input.hpp"

namespace {

constexpr std::size_t longest_path = 260;

ByteString reference_name_part(const ByteString& path, char separator) {
    if (path.empty() || path.size() > longest_path) return {};
    std::size_t start = path.size();
    while (start > 0 && path[start - 1] != separator) --start;
    return path.substr(start);
}

char separator_for(unsigned char choice) {
    switch (choice % 4) {
        case 0: return '\\';
        case 1: return '/';
        case 2: return ':';
        default: return static_cast<char>(choice);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzInput input{{reinterpret_cast<const char*>(bytes), size}};
    const char separator = separator_for(input.byte());
    // Short inputs stretched past the 260-byte limit, so both sides of it are tried.
    const unsigned stretch = input.byte() % 4;
    ByteString path(input.rest);
    for (unsigned i = 0; i < stretch && !path.empty(); ++i) path += path;

    const ByteString name = file_name_part_at(path, separator);
    expect(name == reference_name_part(path, separator), "the name part is what the rules say");
    expect(name.size() <= path.size() && path.compare(path.size() - name.size(), name.size(), name) == 0,
           "the name part is a suffix of the path");
    expect(name.find(separator) == ByteString::npos, "the name part holds no separator");
    expect(path.size() <= longest_path || name.empty(), "a path over 260 bytes gives nothing");
    return 0;
}
