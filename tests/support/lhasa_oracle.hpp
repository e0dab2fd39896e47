#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Debian's lhasa as an independent reader of what our codec writes and an
// independent decoder of real members. Tests only.

// The stream decoded by lhasa's decoder for this method, or nothing when
// it yields fewer than original_size bytes.
std::optional<std::string> lhasa_decode(std::string_view packed, const char* method, std::size_t original_size);

struct LhasaEntry {
    std::string name;
    std::string method;
    std::size_t length = 0;
    unsigned crc = 0;
    std::string data;
};

// Every member lhasa's archive reader finds in these bytes.
std::vector<LhasaEntry> lhasa_read_archive(std::string_view archive);
