#pragma once

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <string_view>

// The rows "| `image` | cells |" of the table data/sets/README.md keeps
// under the heading that starts with `heading`, up to the next heading:
// image -> cells (as they stand, " | " and all).
inline std::map<std::string, std::string> readme_rows(std::string_view heading) {
    std::ifstream readme(KORVANE_SETS_FOLDER "/README.md");
    std::map<std::string, std::string> rows;
    const std::regex row(R"(^\| `([^`]+)` \| (.*) \|$)");
    bool in_table = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with(heading)) in_table = true;
        else if (in_table && line.starts_with("#")) break;
        std::smatch match;
        if (in_table && std::regex_match(line, match, row)) rows[match[1]] = match[2];
    }
    return rows;
}
