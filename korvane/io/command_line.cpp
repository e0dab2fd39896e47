#include "korvane/io/command_line.hpp"

#include "platform/system.hpp"

namespace {

ByteString remembered_command_line;

constexpr char space = ' ';
constexpr char quote = '"';

std::size_t skip_spaces(std::string_view text, std::size_t at) {
    while (at < text.size() && text[at] == space) ++at;
    return at;
}

// Where the program name ends: after its closing quotation mark when quoted,
// else at the first byte of value 0x20 or less. A quoted name that is never
// closed runs to the end of the line.
std::size_t end_of_program_name(std::string_view line) {
    if (line.empty()) return 0;
    if (line[0] == quote) {
        std::size_t closing = line.find(quote, 1);
        return closing == std::string_view::npos ? line.size() : closing + 1;
    }
    if (line[0] == space) return 0;
    std::size_t at = 1;
    while (at < line.size() && static_cast<unsigned char>(line[at]) > 0x20) ++at;
    return at;
}

}  // namespace

std::string_view tail_of_command_line(std::string_view line) {
    std::size_t at = end_of_program_name(line);
    // Only spaces are skipped: a tab right after an unquoted name starts the tail.
    bool spaces_follow = line.empty() || line[0] == quote || line[0] == space ||
                         (at < line.size() && line[at] == space);
    if (spaces_follow) at = skip_spaces(line, at);
    return line.substr(at);
}

ByteString first_parameter_of(std::string_view tail) {
    std::size_t at = 0;
    for (;;) {
        at = skip_spaces(tail, at);
        if (at == tail.size()) return {};
        if (tail[at] != quote) break;
        if (at + 1 < tail.size() && tail[at + 1] == quote) {
            at += 2;  // an empty pair is no parameter
            continue;
        }
        std::size_t closing = tail.find(quote, at + 1);
        if (closing == std::string_view::npos) closing = tail.size();
        return ByteString(tail.substr(at + 1, closing - at - 1));
    }
    std::size_t end = tail.find(space, at);
    if (end == std::string_view::npos) end = tail.size();
    return ByteString(tail.substr(at, end - at));
}

ByteString file_name_part_at(const ByteString& path, char separator) {
    constexpr std::size_t longest_path = 260;
    if (path.empty() || path.size() > longest_path) return {};
    std::size_t last = path.rfind(separator);
    return last == ByteString::npos ? path : path.substr(last + 1);
}

void remember_command_line(const ByteString& command_line) {
    remembered_command_line = command_line;
}

ByteString argument_tail() {
    return ByteString(tail_of_command_line(remembered_command_line));
}

ByteString first_argument() {
    return first_parameter_of(tail_of_command_line(remembered_command_line));
}

ByteString file_name_part(const ByteString& path) {
    return file_name_part_at(path, platform::folder_separator());
}
