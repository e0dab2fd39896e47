#include "korvane/fixes/run_fixes.hpp"

#include "korvane/io/output.hpp"
#include "korvane/fixes/block_patch.hpp"
#include "korvane/fixes/block_scan.hpp"
#include "korvane/io/file_access.hpp"

namespace {

ByteString text(std::string_view view) { return ByteString(view); }

// An empty search block (a missing file) never applies, and neither does
// an occurrence whose write position would fall before the module's start.
bool fix_applies(const FixDefinition& row, std::string_view image, const ByteString& block,
                 ScanPosition match) {
    if (block.empty() || match == 0) return false;
    if (std::int64_t{match} + row.write_offset < 1) return false;
    if (row.guard && match >= 2 &&
        static_cast<unsigned char>(image[static_cast<std::size_t>(match - 2)]) == *row.guard)
        return false;
    return true;
}

}  // namespace

FixFlag run_fix(const FixDefinition& row) {
    EchoLine(text(row.heading));
    WholeFile image = load_whole_file_in_place(module_file, "original.tmp");
    const ByteString search_block = load_whole_file(block_file, text(row.search_file));
    const ScanPosition match = search_block.empty() ? 0 : find_last_block(image.view(), search_block);
    FixFlag flag = 0;
    if (!fix_applies(row, image.view(), search_block, match)) {
        EchoLine(text(row.not_found_message));
    } else {
        flag = 1;
        EchoLine(text(row.located_prefix) + hex_text(static_cast<std::uint32_t>(match)));
        EchoLine(text(row.fixing_message));
        patch_module(image.span(), match + row.write_offset, text(row.replacement_file));
    }
    close_file(module_file);
    close_file(block_file);
    return flag;
}

FixFlags run_fixes() {
    FixFlags flags{};
    for (std::size_t i = 0; i < FixTable.size(); ++i) {
        flags[i] = run_fix(FixTable[i]);
        if (i + 1 < FixTable.size()) EchoLine("");
    }
    return flags;
}

void print_summary(const FixFlags& flags) {
    std::vector<ByteString> block = {"", "--", "SUMMARY:", ""};
    bool any = false;
    for (std::size_t i = 0; i < FixTable.size(); ++i) {
        if (flags[i] != 1) continue;
        block.push_back(text(FixTable[i].summary_line));
        any = true;
    }
    EchoBlock(block);
    if (!any) EchoLine("No fixes performed.");
}

void fix_system_bios() { print_summary(run_fixes()); }
