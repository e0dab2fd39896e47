// The fixes-stage oracle (fix_stage_oracle.hpp) for the Python tests: reads
// the module and the block files as records on standard input and prints
// what the stage must do. Bytes travel as hex on both sides.
//
//   fix_stage_oracle < input
//
// Input, one record a line:
//   module HEX | module missing | module unreadable
//   file NAME HEX | file NAME missing | file NAME unreadable   (unnamed: missing)
//   store_fails                                                (the module cannot be written back)
// "HEX" may be "-" for an empty file.
// Output, one record a line: "line HEX" for each log line, "module HEX" for
// the module as loaded and after each stored fix, "performed ROW" for each
// fix performed, then "incomplete 0" or "incomplete 1".

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/support/fix_stage_oracle.hpp"

namespace {

int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool read_file_record(const std::string& value, StageFile& file) {
    if (value == "missing") {
        file = {};
        return true;
    }
    if (value == "unreadable") {
        file = {StageFileKind::unreadable, ""};
        return true;
    }
    file = plain_file("");
    if (value == "-") return true;
    if (value.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < value.size(); i += 2) {
        const int high = digit(value[i]), low = digit(value[i + 1]);
        if (high < 0 || low < 0) return false;
        file.bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out.empty() ? "-" : out;
}

bool read_input(std::istream& in, StageInput& input) {
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, name, value;
        words >> kind;
        if (kind.empty()) continue;
        if (kind == "store_fails") {
            input.store_fails = true;
        } else if (kind == "module" && words >> value) {
            if (!read_file_record(value, input.module)) return false;
        } else if (kind == "file" && words >> name >> value) {
            std::size_t block = 0;
            while (block < stage_block_count && stage_block_name(block) != name) ++block;
            if (block == stage_block_count || !read_file_record(value, input.blocks[block])) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main() {
    StageInput input;
    if (!read_input(std::cin, input)) {
        std::fputs("fix_stage_oracle: input not understood (see the comment at the top of its source)\n", stderr);
        return 2;
    }
    const StageExpectation expected = expected_fix_stage(input);
    std::string out;
    for (const std::string& line : expected.lines) out += "line " + hex(line) + "\n";
    for (const std::string& module : expected.modules) out += "module " + hex(module) + "\n";
    for (std::size_t row = 0; row < expected.performed.size(); ++row)
        if (expected.performed[row]) out += "performed " + std::to_string(row) + "\n";
    out += std::string("incomplete ") + (expected.incomplete ? "1" : "0") + "\n";
    std::fputs(out.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
