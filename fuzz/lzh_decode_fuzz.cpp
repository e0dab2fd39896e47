// libFuzzer target for the LZH member parser and the -lh5- decoder. The
// input is tried two ways: as an image with a member at offset 0, and as a
// bare stream whose original size is given by its first two bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lzh/lh5_decoder.hpp"
#include "lzh/lzh_member.hpp"

namespace {

// Keeps each run quick; a decode never writes more than it was told.
constexpr std::size_t largest_original = 1 << 16;

void check(bool holds) {
    if (!holds) std::abort();
}

void parse_and_decode(std::string_view input) {
    lzh::ParsedMember parsed = lzh::parse_member(input, 0);
    if (!parsed.fault.empty()) return;
    check(lzh::member_end(parsed.header) <= input.size());
    lzh::DecodedMember decoded = lzh::decode_member(input, parsed.header, largest_original);
    check(!decoded.fault.empty() || decoded.data.size() == parsed.header.original_size);
}

// The same member with its header sum made right, so that mutations reach
// the checks behind it.
std::string with_right_header_sum(std::string_view input) {
    std::string fixed(input);
    const std::size_t end = std::min<std::size_t>(fixed.size(), static_cast<unsigned char>(fixed[0]) + 2u);
    unsigned sum = 0;
    for (std::size_t i = 2; i < end; ++i) sum += static_cast<unsigned char>(fixed[i]);
    fixed[1] = static_cast<char>(sum & 0xFF);
    return fixed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(bytes), size);

    if (lzh::looks_like_member(input, 0)) {
        parse_and_decode(input);
        parse_and_decode(with_right_header_sum(input));
    }

    if (size >= 2) {
        std::size_t original = bytes[0] | std::size_t{bytes[1]} << 8;
        lzh::Lh5Decoded decoded = lzh::decode_lh5(input.substr(2), original);
        check(decoded.data.size() <= original);
        check(!decoded.fault.empty() || decoded.data.size() == original);
    }
    return 0;
}
