// apply_block at any write position, below the image, across its ends and
// far beyond it: only the replacement's own bytes inside the image change,
// the image keeps its length, and the report is the replacement in hex,
// three bytes per replacement byte.
//
// Input: mode byte, write position (4 bytes), replacement length (2 bytes),
// replacement, image.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvane/fixes/block_patch.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/fuzz_input.hpp"

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

// The raw position, or one folded onto the image and a replacement's
// length either side of it, where the edge cases are.
std::int64_t write_position_for(unsigned mode, std::uint32_t raw, std::size_t n, std::size_t r) {
    if ((mode & 1) == 0) return static_cast<std::int32_t>(raw);
    const std::uint64_t span = n + 2 * r + 3;
    return static_cast<std::int64_t>(raw % span) - static_cast<std::int64_t>(r) - 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzInput input{{reinterpret_cast<const char*>(bytes), size}};
    const unsigned mode = input.byte();
    const std::uint32_t raw_position = input.u32();
    const ByteString replacement(input.bytes(input.u16()));
    const BiosImage before(input.rest);
    const std::int64_t wanted = write_position_for(mode, raw_position, before.size(), replacement.size());
    if (wanted < INT32_MIN || wanted > INT32_MAX) return 0;
    const auto position = static_cast<ScanPosition>(wanted);

    BiosImage image = before;
    const ByteReport report = apply_block(image, position, replacement);

    expect(image.size() == before.size(), "the image keeps its length");
    const auto n = static_cast<std::int64_t>(before.size());
    const auto r = static_cast<std::int64_t>(replacement.size());
    for (std::int64_t p = 1; p <= n; ++p) {
        const auto at = static_cast<std::size_t>(p - 1);
        const bool inside = p >= position && p < std::int64_t{position} + r;
        const char want = inside ? replacement[static_cast<std::size_t>(p - position)] : before[at];
        expect(image[at] == want, inside ? "a byte under the replacement is the replacement's"
                                         : "a byte outside the replacement is unchanged");
    }
    expect(report.size() == 3 * replacement.size(), "three report bytes per replacement byte");
    for (std::size_t i = 0; i < replacement.size() && report.size() == 3 * replacement.size(); ++i) {
        const auto value = static_cast<unsigned char>(replacement[i]);
        expect(report[3 * i] == hex_digits[value >> 4] && report[3 * i + 1] == hex_digits[value & 15] &&
                   report[3 * i + 2] == ' ',
               "each report entry is the byte's two upper-case hex digits and a space");
    }
    return 0;
}
