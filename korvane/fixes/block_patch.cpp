#include "korvane/fixes/block_patch.hpp"

#include "base/hex_digits.hpp"
#include "korvane/io/output.hpp"
#include "korvane/io/file_access.hpp"
#include "base/working_folder.hpp"

ByteReport apply_block(std::span<char> image, ScanPosition write_position,
                       const ByteString& replacement) {
    ByteReport report;
    report.reserve(3 * replacement.size());
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const std::int64_t target = std::int64_t{write_position} + static_cast<std::int64_t>(i);
        if (target >= 1 && target <= static_cast<std::int64_t>(image.size()))
            image[static_cast<std::size_t>(target - 1)] = replacement[i];
        report += hex_digits(static_cast<unsigned char>(replacement[i]), 2);
        report += ' ';
    }
    return report;
}

ByteString wrote_line(const ByteReport& report, ScanPosition write_position) {
    return "Wrote " + report + " to " + hex_text(static_cast<std::uint32_t>(write_position));
}

bool patch_module(std::span<char> image, ScanPosition write_position,
                  const ByteString& replacement_file) {
    close_file(block_file);
    ByteString replacement;
    const FileCheck loaded = load_existing_file(block_file, replacement_file, replacement);
    bool stored = false;
    if (loaded != FileCheck::ready) {
        // Writing nothing is no fix: the module stays as it was.
        EchoLine("Not fixed: " + file_check_text(replacement_file, loaded));
    } else {
        const ByteReport report = apply_block(image, write_position, replacement);
        stored = store_whole_file(module_file, std::string_view(image.data(), image.size()));
        if (stored)
            EchoLine(wrote_line(report, write_position));
        else
            EchoLine("Not fixed: " + ByteString(module_file_name) + " could not be written.");
    }
    close_file(module_file);
    close_file(block_file);
    EchoLine("");
    return stored;
}
