#include "tests/support/fix_stage_oracle.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/working_folder.hpp"

namespace {

const std::string module_name(module_file_name);

std::string upper_hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// "NAME is missing." and the like, for a file the stage cannot use.
std::string unusable(const std::string& name, const StageFile& file) {
    switch (file.kind) {
        case StageFileKind::missing: return name + " is missing.";
        case StageFileKind::unreadable: return name + " cannot be read.";
        case StageFileKind::plain: break;
    }
    return name + " is empty.";
}

bool usable(const StageFile& file) { return file.kind == StageFileKind::plain && !file.bytes.empty(); }

// Every start position 1 to N-M in turn; the last match wins, 0 for none.
std::int64_t last_occurrence(const std::string& module, const std::string& block) {
    std::int64_t found = 0;
    const auto n = static_cast<std::int64_t>(module.size());
    const auto m = static_cast<std::int64_t>(block.size());
    for (std::int64_t p = 1; p <= n - m; ++p)
        if (module.compare(static_cast<std::size_t>(p - 1), block.size(), block) == 0) found = p;
    return found;
}

}  // namespace

std::string_view stage_block_name(std::size_t block) {
    const FixDefinition& row = FixTable[block / 2];
    return block % 2 == 0 ? row.search_file : row.replacement_file;
}

// Each row in turn, on the module as the rows before it left it: the last
// occurrence counts, unless the byte just before it is the row's guard or
// its write position would fall before the module's first byte. The
// replacement goes in from there on, as far as the module reaches; every
// byte is listed. A pass that cannot load a file it needs says which and
// why, and changes nothing.
StageExpectation expected_fix_stage(const StageInput& input) {
    StageExpectation out;
    std::string module = input.module.kind == StageFileKind::plain ? input.module.bytes : "";
    out.modules.push_back(module);
    for (std::size_t r = 0; r < FixTable.size(); ++r) {
        const FixDefinition& row = FixTable[r];
        const StageFile& search = input.blocks[2 * r];
        const StageFile& replacement = input.blocks[2 * r + 1];
        out.lines.emplace_back(row.heading);
        if (!usable(input.module) || !usable(search)) {
            out.lines.push_back("Not checked: " + (usable(input.module)
                                                       ? unusable(std::string(row.search_file), search)
                                                       : unusable(module_name, input.module)));
            out.incomplete = true;
        } else {
            const std::int64_t match = last_occurrence(module, search.bytes);
            const std::int64_t write = match + row.write_offset;
            const bool guarded = row.guard && match >= 2 &&
                                 static_cast<unsigned char>(module[static_cast<std::size_t>(match - 2)]) == *row.guard;
            if (match == 0 || write < 1 || guarded) {
                out.lines.emplace_back(row.not_found_message);
            } else {
                out.located[r] = static_cast<std::int32_t>(match);
                out.lines.push_back(std::string(row.located_prefix) + upper_hex(static_cast<std::uint64_t>(match), 0));
                out.lines.emplace_back(row.fixing_message);
                if (!usable(replacement)) {
                    out.lines.push_back("Not fixed: " + unusable(std::string(row.replacement_file), replacement));
                    out.incomplete = true;
                } else if (input.store_fails) {
                    out.lines.push_back("Not fixed: " + module_name + " could not be written.");
                    out.incomplete = true;
                } else {
                    std::string listed;
                    for (std::size_t i = 0; i < replacement.bytes.size(); ++i) {
                        const std::int64_t at = write + static_cast<std::int64_t>(i);
                        if (at <= static_cast<std::int64_t>(module.size()))
                            module[static_cast<std::size_t>(at - 1)] = replacement.bytes[i];
                        listed += upper_hex(static_cast<unsigned char>(replacement.bytes[i]), 2) + " ";
                    }
                    out.lines.push_back("Wrote " + listed + " to " + upper_hex(static_cast<std::uint64_t>(write), 0));
                    out.writes.push_back({r, write, replacement.bytes});
                    out.modules.push_back(module);
                    out.performed[r] = true;
                }
                out.lines.emplace_back("");
            }
        }
        if (r + 1 < FixTable.size()) out.lines.emplace_back("");
    }
    out.lines.insert(out.lines.end(), {"", "--", "SUMMARY:", ""});
    bool any = false;
    for (std::size_t r = 0; r < FixTable.size(); ++r) {
        if (!out.performed[r]) continue;
        out.lines.emplace_back(FixTable[r].summary_line);
        any = true;
    }
    if (!any) out.lines.emplace_back("No fixes performed.");
    return out;
}

namespace {

StageFile file_in(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (!std::filesystem::exists(status)) return {};
    if (!std::filesystem::is_regular_file(status)) return {StageFileKind::unreadable, ""};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {StageFileKind::unreadable, ""};
    return plain_file(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

}  // namespace

StageInput stage_input_in(const std::filesystem::path& folder) {
    StageInput input;
    input.module = file_in(folder / module_name);
    for (std::size_t i = 0; i < stage_block_count; ++i) input.blocks[i] = file_in(folder / stage_block_name(i));
    return input;
}
