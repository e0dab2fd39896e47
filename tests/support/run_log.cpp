#include "tests/support/run_log.hpp"

#include "tests/support/temp_folder.hpp"

std::vector<std::string> run_log_lines() {
    std::string log = read_file("VRXLOG.TXT");
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < log.size()) {
        std::size_t end = log.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(log.substr(at) + "<no CR LF>");
            break;
        }
        lines.push_back(log.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}
