#include "korvane/fixes/run_fixes.hpp"

#include "korvane/fixes/block_patch.hpp"
#include "korvane/fixes/fix_decision.hpp"
#include "korvane/io/file_access.hpp"
#include "base/working_folder.hpp"
#include "korvane/io/output.hpp"

namespace {

ByteString text(std::string_view view) { return ByteString(view); }

ByteString located_line(const FixDefinition& row, const FixDecision& decision) {
    return text(row.located_prefix) + hex_text(static_cast<std::uint32_t>(decision.match));
}

// A held file as a loaded one would be: ready, or empty, or missing.
FileCheck held_check(const HeldFiles& files, std::string_view name, ByteString& bytes) {
    const auto file = files.find(text(name));
    if (file == files.end()) return FileCheck::missing;
    bytes = file->second;
    return bytes.empty() ? FileCheck::empty : FileCheck::ready;
}

// One row of fix_held_module, as run_fix and patch_module go through it.
FixOutcome fix_held_row(const FixDefinition& row, std::span<char> module, const HeldFiles& blocks,
                        std::vector<ByteString>& lines) {
    lines.push_back(text(row.heading));
    ByteString search_block, replacement;
    const FileCheck search = held_check(blocks, row.search_file, search_block);
    if (module.empty()) {
        lines.push_back("Not checked: " + file_check_text(text(module_file_name), FileCheck::empty));
        return FixOutcome::not_checked;
    }
    if (search != FileCheck::ready) {
        lines.push_back("Not checked: " + file_check_text(text(row.search_file), search));
        return FixOutcome::not_checked;
    }
    const FixDecision decision =
        decide_fix(row, std::string_view(module.data(), module.size()), search_block);
    if (!decision.applies) {
        lines.push_back(text(row.not_found_message));
        return FixOutcome::not_present;
    }
    lines.push_back(located_line(row, decision));
    lines.push_back(text(row.fixing_message));
    FixOutcome outcome = FixOutcome::performed;
    const FileCheck loaded = held_check(blocks, row.replacement_file, replacement);
    if (loaded != FileCheck::ready) {
        lines.push_back("Not fixed: " + file_check_text(text(row.replacement_file), loaded));
        outcome = FixOutcome::not_fixed;
    } else {
        lines.push_back(wrote_line(apply_block(module, decision.write_position, replacement),
                                   decision.write_position));
    }
    lines.push_back("");
    return outcome;
}

}  // namespace

FixOutcome run_fix(const FixDefinition& row) {
    EchoLine(text(row.heading));
    WholeFile image;
    ByteString search_block;
    FixOutcome outcome = FixOutcome::not_checked;
    const ByteString module_name = text(module_file_name);
    FileCheck module = load_existing_file(module_file, module_name, image);
    FileCheck search = module == FileCheck::ready
                           ? load_existing_file(block_file, text(row.search_file), search_block)
                           : FileCheck::ready;
    if (module != FileCheck::ready) {
        EchoLine("Not checked: " + file_check_text(module_name, module));
    } else if (search != FileCheck::ready) {
        EchoLine("Not checked: " + file_check_text(text(row.search_file), search));
    } else if (FixDecision decision = decide_fix(row, image.view(), search_block); !decision.applies) {
        EchoLine(text(row.not_found_message));
        outcome = FixOutcome::not_present;
    } else {
        EchoLine(located_line(row, decision));
        EchoLine(text(row.fixing_message));
        bool stored = patch_module(image.span(), decision.write_position, text(row.replacement_file));
        outcome = stored ? FixOutcome::performed : FixOutcome::not_fixed;
    }
    close_file(module_file);
    close_file(block_file);
    return outcome;
}

FixOutcomes run_fixes() {
    FixOutcomes outcomes{};
    for (std::size_t i = 0; i < FixTable.size(); ++i) {
        outcomes[i] = run_fix(FixTable[i]);
        if (i + 1 < FixTable.size()) EchoLine("");
    }
    return outcomes;
}

std::vector<ByteString> summary_lines(const FixOutcomes& outcomes) {
    std::vector<ByteString> block = {"", "--", "SUMMARY:", ""};
    bool any = false;
    for (std::size_t i = 0; i < FixTable.size(); ++i) {
        if (outcomes[i] != FixOutcome::performed) continue;
        block.push_back(text(FixTable[i].summary_line));
        any = true;
    }
    if (!any) block.push_back("No fixes performed.");
    return block;
}

// Each channel gets the whole block in one go, as EchoBlock writes it.
void print_summary(const FixOutcomes& outcomes) { EchoBlock(summary_lines(outcomes)); }

HeldFixPass fix_held_module(std::span<char> module, const HeldFiles& blocks) {
    HeldFixPass pass;
    for (std::size_t i = 0; i < FixTable.size(); ++i) {
        pass.outcomes[i] = fix_held_row(FixTable[i], module, blocks, pass.lines);
        if (i + 1 < FixTable.size()) pass.lines.push_back("");
    }
    const std::vector<ByteString> summary = summary_lines(pass.outcomes);
    pass.lines.insert(pass.lines.end(), summary.begin(), summary.end());
    return pass;
}

bool any_row_failed(const FixOutcomes& outcomes) {
    for (FixOutcome outcome : outcomes)
        if (outcome == FixOutcome::not_checked || outcome == FixOutcome::not_fixed) return true;
    return false;
}

StageResult fix_system_bios() {
    FixOutcomes outcomes = run_fixes();
    print_summary(outcomes);
    return any_row_failed(outcomes) ? StageResult::incomplete : StageResult::done;
}
