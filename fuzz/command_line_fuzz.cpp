// The command tail and the first parameter, on any command line: never a
// read past its end, the tail always a suffix of the line, the parameter
// always a piece of the tail, and both as the rules, written out again
// below in the plainest way, say.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvane/io/command_line.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

constexpr char space = ' ';
constexpr char quote = '"';

// Where the tail begins. A line that is empty, or opens a quotation mark it
// never closes, has no program name end; the tail is then empty.
std::size_t reference_tail_start(std::string_view line) {
    const std::size_t n = line.size();
    std::size_t at = 0;
    if (n == 0) return 0;
    if (line[0] == quote) {
        at = 1;
        while (at < n && line[at] != quote) ++at;
        if (at == n) return n;
        ++at;
        while (at < n && line[at] == space) ++at;
        return at;
    }
    if (line[0] == space) {
        while (at < n && line[at] == space) ++at;
        return at;
    }
    at = 1;
    while (at < n && static_cast<unsigned char>(line[at]) > 0x20) ++at;
    if (at < n && line[at] == space)
        while (at < n && line[at] == space) ++at;
    return at;
}

struct Piece {
    std::size_t start = 0;
    std::size_t length = 0;
};

Piece reference_first_parameter(std::string_view tail) {
    const std::size_t n = tail.size();
    std::size_t at = 0;
    for (;;) {
        while (at < n && tail[at] == space) ++at;
        if (at == n) return {};
        if (tail[at] != quote) break;
        if (at + 1 < n && tail[at + 1] == quote) {
            at += 2;
            continue;
        }
        std::size_t end = at + 1;
        while (end < n && tail[end] != quote) ++end;
        return {at + 1, end - at - 1};
    }
    std::size_t end = at;
    while (end < n && tail[end] != space) ++end;
    return {at, end - at};
}

void check_first_parameter(std::string_view tail) {
    const ByteString parameter = first_parameter_of(tail);
    const Piece expected = reference_first_parameter(tail);
    expect(parameter.size() <= tail.size(), "the parameter is no longer than the tail");
    expect(parameter == tail.substr(expected.start, expected.length),
           "the parameter is the piece of the tail the rules name");
    expect(parameter.empty() || tail.find(parameter) != std::string_view::npos,
           "the parameter is a substring of the tail");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(bytes), size);

    const std::string_view tail = tail_of_command_line(line);
    expect(tail.data() >= line.data() && tail.data() + tail.size() == line.data() + line.size(),
           "the tail is a suffix of the command line, inside it");
    expect(static_cast<std::size_t>(tail.data() - line.data()) == reference_tail_start(line),
           "the tail begins where the rules say");
    expect(tail.empty() || tail.front() != space, "the spaces in front of the tail are skipped");

    check_first_parameter(tail);
    // The input itself as a tail: leading spaces, pairs and open quotation marks.
    check_first_parameter(line);
    return 0;
}
