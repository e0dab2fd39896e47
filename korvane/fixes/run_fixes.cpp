#include "korvane/fixes/run_fixes.hpp"

#include "korvane/fixes/block_patch.hpp"
#include "korvane/fixes/fix_decision.hpp"
#include "korvane/io/file_access.hpp"
#include "base/working_folder.hpp"
#include "korvane/io/output.hpp"

namespace {

ByteString text(std::string_view view) { return ByteString(view); }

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
        EchoLine(text(row.located_prefix) + hex_text(static_cast<std::uint32_t>(decision.match)));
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

void print_summary(const FixOutcomes& outcomes) {
    std::vector<ByteString> block = {"", "--", "SUMMARY:", ""};
    bool any = false;
    for (std::size_t i = 0; i < FixTable.size(); ++i) {
        if (outcomes[i] != FixOutcome::performed) continue;
        block.push_back(text(FixTable[i].summary_line));
        any = true;
    }
    EchoBlock(block);
    if (!any) EchoLine("No fixes performed.");
}

StageResult fix_system_bios() {
    FixOutcomes outcomes = run_fixes();
    print_summary(outcomes);
    for (FixOutcome outcome : outcomes)
        if (outcome == FixOutcome::not_checked || outcome == FixOutcome::not_fixed)
            return StageResult::incomplete;
    return StageResult::done;
}
