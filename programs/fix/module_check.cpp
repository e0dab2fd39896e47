#include "programs/fix/module_check.hpp"

#include <algorithm>

#include "korvane/fixes/block_scan.hpp"
#include "korvane/fixes/fix_decision.hpp"

namespace {

constexpr std::size_t fault_row(std::string_view name) {
    for (std::size_t row = 0; row < FixTable.size(); ++row)
        if (FixTable[row].name == name) return row;
    return FixTable.size();
}

constexpr bool conditions_name_faults() {
    for (const SetFacts& set : set_table)
        if (!set.safe_only_where_fixed.empty() && fault_row(set.safe_only_where_fixed) == FixTable.size())
            return false;
    return true;
}
static_assert(conditions_name_faults(), "data/sets/sets.tsv: safe_only_where_fixed names no fault of the fix table");

// ModuleCheck has one flag for a set's safety, ab255_safe, which
// check_report says of ab255: the table's one set with a condition.
constexpr std::size_t conditional_sets() {
    std::size_t count = 0;
    for (const SetFacts& set : set_table) count += !set.safe_only_where_fixed.empty();
    return count;
}
static_assert(conditional_sets() == 1, "data/sets/sets.tsv: ModuleCheck::ab255_safe is for one set with a condition");
constexpr const SetFacts& the_conditional_set =
    *std::find_if(set_table.begin(), set_table.end(), [](const SetFacts& set) { return !set.safe_only_where_fixed.empty(); });

bool safe_on_board(const ModuleCheck& check, const SetFacts& set) {
    return set.safe_only_where_fixed.empty() || set_fixes_row(check, fault_row(set.safe_only_where_fixed), set.name);
}

// The code form of the 32GB bug that the first of its fixing sets is made for.
ByteString form_fixed_by(const std::vector<ByteString>& fixing_sets) {
    const SetFacts* facts = set_facts(fixing_sets.front());
    return facts ? ByteString(facts->fixes_form) : ByteString();
}

bool contains(const std::vector<ByteString>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

FaultCheck check_row(std::size_t row, const ByteString& module, const std::vector<BlockSet>& sets) {
    FaultCheck fault;
    bool refused_by_guard = false;
    for (const BlockSet& set : sets) {
        FixDecision decision = decide_fix(FixTable[row], module, set.search_block(row));
        if (decision.applies) fault.fixing_sets.push_back(set.name);
        else if (decision.match != 0) refused_by_guard = true;
    }
    if (!fault.fixing_sets.empty()) {
        fault.state = FaultState::present;
        if (row == detection_row) fault.form = form_fixed_by(fault.fixing_sets);
        return fault;
    }
    // Only the 32GB row has a guard: its search block after the vendor's
    // NOP is the vendor's own repair.
    if (refused_by_guard) {
        fault.state = FaultState::vendor_repair;
        return fault;
    }
    for (const BlockSet& set : sets) {
        const ByteString& replacement = set.replacement_block(row);
        if (!replacement.empty() && module.find(replacement) != ByteString::npos) fault.patched_by.push_back(set.name);
    }
    fault.state = fault.patched_by.empty() ? FaultState::not_present : FaultState::patched_by_korvane;
    return fault;
}

}  // namespace

std::vector<std::size_t> rows_set_fixes(const ByteString& module, const BlockSet& set) {
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < FixTable.size(); ++row)
        if (decide_fix(FixTable[row], module, set.search_block(row)).applies) rows.push_back(row);
    return rows;
}

bool set_fixes_row(const ModuleCheck& check, std::size_t row, std::string_view set_name) {
    if (contains(check.faults[row].fixing_sets, set_name)) return true;
    return std::any_of(check.member_faults.begin(), check.member_faults.end(), [&](const MemberFault& fault) {
        return fault.row == row && contains(fault.fixing_sets, set_name);
    });
}

ByteString set_refusal(const ModuleCheck& check, const BlockSet& set) {
    if (const SetFacts* facts = set_facts(set.name); facts && !safe_on_board(check, *facts))
        return "set " + set.name + " is not safe on this board: " + ByteString(facts->unsafe_because);
    for (std::size_t row = 0; row < FixTable.size(); ++row)
        if (set_fixes_row(check, row, set.name)) return {};
    return "set " + set.name + " fixes nothing on this image";
}

namespace {

// The set that fixes the most rows; on a tie the earlier one, the shipped set first.
void choose_set(ModuleCheck& check, const std::vector<BlockSet>& sets) {
    check.ab255_safe = safe_on_board(check, the_conditional_set);
    check.chosen_set.clear();
    std::size_t best = 0;
    for (const BlockSet& set : sets) {
        if (!set_refusal(check, set).empty()) continue;
        std::size_t fixed = 0;
        for (std::size_t row = 0; row < FixTable.size(); ++row) fixed += set_fixes_row(check, row, set.name);
        if (fixed > best) {
            best = fixed;
            check.chosen_set = set.name;
        }
    }
}

// What the module holds of each row, and of korvane-fix's own patches.
ModuleCheck module_rows(const ByteString& module, const std::vector<BlockSet>& sets) {
    ModuleCheck check;
    for (std::size_t row = 0; row < FixTable.size(); ++row) check.faults[row] = check_row(row, module, sets);
    check.own_patches = survey_own_patches(module);
    return check;
}

}  // namespace

const SetFacts& wide_geometry_set() { return the_conditional_set; }

ModuleCheck check_module(const ByteString& module, const std::vector<BlockSet>& sets) {
    ModuleCheck check = module_rows(module, sets);
    choose_set(check, sets);
    return check;
}

ModuleCheck check_image(const ByteString& image, const ByteString& module, const std::vector<BlockSet>& sets,
                        lzh::DecodeMemo* memo) {
    ModuleCheck check = module_rows(module, sets);
    check.member_faults = member_faults(image, sets, memo);
    choose_set(check, sets);
    return check;
}
