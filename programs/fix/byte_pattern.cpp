#include "programs/fix/byte_pattern.hpp"

#include <cstring>

namespace {

unsigned hex_digit_value(char digit) {
    if (digit >= '0' && digit <= '9') return static_cast<unsigned>(digit - '0');
    if (digit >= 'A' && digit <= 'F') return static_cast<unsigned>(digit - 'A' + 10);
    return static_cast<unsigned>(digit - 'a' + 10);
}

}  // namespace

BytePattern parse_pattern(std::string_view hex_text) {
    BytePattern pattern;
    for (std::size_t at = 0; at + 1 < hex_text.size();) {
        if (hex_text[at] == ' ') {
            ++at;
            continue;
        }
        if (hex_text.substr(at, 2) == "..") {
            pattern.bytes.emplace_back();
        } else if (hex_text.substr(at, 2) == "??") {
            pattern.worked_out.push_back(pattern.bytes.size());
            pattern.bytes.emplace_back();
        } else {
            pattern.bytes.emplace_back(static_cast<unsigned char>(hex_digit_value(hex_text[at]) * 16 +
                                                                  hex_digit_value(hex_text[at + 1])));
        }
        at += 2;
    }
    return pattern;
}

bool matches_at(const ByteString& data, std::size_t at, const BytePattern& pattern) {
    if (at > data.size() || data.size() - at < pattern.bytes.size()) return false;
    for (std::size_t i = 0; i < pattern.bytes.size(); ++i)
        if (pattern.bytes[i] && static_cast<unsigned char>(data[at + i]) != *pattern.bytes[i]) return false;
    return true;
}

std::vector<std::size_t> pattern_matches(const ByteString& data, const BytePattern& pattern) {
    std::vector<std::size_t> found;
    if (pattern.bytes.empty() || pattern.bytes.size() > data.size()) return found;
    const std::size_t last_start = data.size() - pattern.bytes.size();
    // Candidates are where the pattern's first known byte stands: memchr
    // finds them far faster than a test at every offset.
    std::size_t known = 0;
    while (known < pattern.bytes.size() && !pattern.bytes[known]) ++known;
    if (known == pattern.bytes.size()) {
        for (std::size_t at = 0; at <= last_start; ++at) found.push_back(at);
        return found;
    }
    const char byte = static_cast<char>(*pattern.bytes[known]);
    for (std::size_t at = 0; at <= last_start;) {
        const void* hit = std::memchr(data.data() + at + known, byte, last_start - at + 1);
        if (!hit) break;
        at = static_cast<std::size_t>(static_cast<const char*>(hit) - data.data()) - known;
        if (matches_at(data, at, pattern)) found.push_back(at);
        ++at;
    }
    return found;
}

void write_pattern(ByteString& data, std::size_t at, const BytePattern& pattern) {
    for (std::size_t i = 0; i < pattern.bytes.size(); ++i)
        if (pattern.bytes[i]) data[at + i] = static_cast<char>(*pattern.bytes[i]);
}
