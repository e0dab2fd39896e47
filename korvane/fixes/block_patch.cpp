#include "korvane/fixes/block_patch.hpp"

#include "korvane/io/output.hpp"
#include "korvane/io/file_access.hpp"

namespace {

ByteString two_digit_hex(unsigned char value) {
    ByteString digits = hex_text(value);
    return digits.size() == 1 ? "0" + digits : digits;
}

}  // namespace

ByteReport apply_block(std::span<char> image, ScanPosition write_position,
                       const ByteString& replacement) {
    ByteReport report;
    report.reserve(3 * replacement.size());
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const std::int64_t target = std::int64_t{write_position} + static_cast<std::int64_t>(i);
        if (target >= 1 && target <= static_cast<std::int64_t>(image.size()))
            image[static_cast<std::size_t>(target - 1)] = replacement[i];
        report += two_digit_hex(static_cast<unsigned char>(replacement[i]));
        report += ' ';
    }
    return report;
}

void patch_module(std::span<char> image, ScanPosition write_position,
                  const ByteString& replacement_file) {
    close_file(block_file);
    const ByteString replacement = load_whole_file(block_file, replacement_file);
    const ByteReport report = apply_block(image, write_position, replacement);
    store_whole_file(module_file, std::string_view(image.data(), image.size()));
    close_file(module_file);
    close_file(block_file);
    EchoLine("Wrote " + report + " to " + hex_text(static_cast<std::uint32_t>(write_position)));
    EchoLine("");
}
