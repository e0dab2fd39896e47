/*
 * Checks how check_module judges small made-up modules: the state of each fault, the sets that fix
 * it and the set it chooses. The modules are zero bytes with search or replacement blocks copied
 * from the shipped sets, so the tests follow the set files and need no real image. The sets are
 * loaded once and shared by all tests here, which only read them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/fix/block_sets.hpp"
#include "programs/fix/check_report.hpp"
#include "programs/fix/module_check.hpp"
#include "loaded.hpp"

namespace {

using Names = std::vector<ByteString>;

// Our real sets, as the build tree holds them beside korvane-fix.
const std::vector<BlockSet>& shipped_sets() {
    // Loaded on first use and kept until the program ends, so references into the sets, such as
    // those from set_named, stay valid across tests.
    static const std::vector<BlockSet> sets = shipped_sets_loaded();
    return sets;
}

// Copies the sets, leaving the shared ones whole for the other tests.
std::vector<BlockSet> without(const char* name) {
    std::vector<BlockSet> sets;
    for (const BlockSet& set : shipped_sets())
        if (set.name != name) sets.push_back(set);
    return sets;
}

// The name must be that of a shipped set: the result of find_set is dereferenced without a test.
const BlockSet& set_named(const char* name) { return *find_set(shipped_sets(), name); }

// Every set of data/sets/sets.tsv, in its order.
Names table_names() {
    Names names;
    for (std::string_view name : set_names) names.emplace_back(name);
    return names;
}

// A module of blanks with these blocks written into it, each after a 0x00
// byte, so no guard is at work unless a block brings its own.
ByteString module_with(const std::vector<ByteString>& blocks) {
    ByteString module(0x20000, '\0');
    std::size_t at = 0x1000;
    for (const ByteString& block : blocks) {
        // Replaces as many bytes as it writes, so the module keeps its size of 20000h. With a
        // first block of 10h bytes at 1000h, the next one starts at 2010h.
        module.replace(at, block.size(), block);
        at += block.size() + 0x1000;
    }
    return module;
}

// One module and what check_module must say of its detection row. The lists of sets are compared
// in order, so {"ab", "ab255"} does not match the same names reversed.
struct DetectionCase {
    const char* name;
    ByteString block;            // what the module holds of the 32GB routine
    bool without_set_c;
    FaultState state;
    ByteString form;
    Names fixing, patched_by;
    ByteString chosen;
};

std::vector<DetectionCase> detection_cases() {
    // The block is read from set ab, but ab255 fixes the same bytes, as the first case expects;
    // that is why the form is called "A or B".
    const ByteString& common = set_named("ab").search_block(detection_row);
    return {
        {"form_a_or_b", common, false, FaultState::present, "A or B", {"ab", "ab255"}, {}, "ab"},
        // Form C: the common bytes follow the vendor's NOP, so ab's guard refuses them.
        {"form_c", set_named("c").search_block(detection_row), false, FaultState::present, "C", {"c"}, {}, "c"},
        {"form_c_without_set_c", set_named("c").search_block(detection_row), true, FaultState::vendor_repair, "",
         {}, {}, ""},
        {"the_vendors_nop_before_the_common_bytes", "\x90" + common, false, FaultState::vendor_repair, "", {}, {},
         ""},
        {"patched_with_ab", set_named("ab").replacement_block(detection_row), false,
         FaultState::patched_by_korvane, "", {}, {"ab"}, ""},
        {"patched_with_ab255", set_named("ab255").replacement_block(detection_row), false,
         FaultState::patched_by_korvane, "", {}, {"ab255"}, ""},
        {"patched_with_c", set_named("c").replacement_block(detection_row), false,
         FaultState::patched_by_korvane, "", {}, {"c"}, ""},
        {"none", "", false, FaultState::not_present, "", {}, {}, ""},
    };
}

TEST(ModuleCheck, TheThirtyTwoGigabyteRowInEachFormAndState) {
    for (const DetectionCase& c : detection_cases()) {
        SCOPED_TRACE(c.name);
        // Only the case that asks for it loses set c: the same form C bytes then count as the
        // vendor's repair, since no remaining set knows them as a fault.
        const ModuleCheck check =
            check_module(module_with({c.block}), c.without_set_c ? without("c") : shipped_sets());
        const FaultCheck& fault = check.faults[detection_row];
        EXPECT_EQ(fault.state, c.state);
        EXPECT_EQ(fault.form, c.form);
        EXPECT_EQ(fault.fixing_sets, c.fixing);
        EXPECT_EQ(fault.patched_by, c.patched_by);
        EXPECT_EQ(check.chosen_set, c.chosen);
        // No case holds the summary row's block, and without it ab255 must not be called safe, not
        // even on a module already patched with ab255.
        EXPECT_FALSE(check.ab255_safe);
    }
}

// The two modules differ only in the summary block, so a change in the verdict on ab255 can come
// from nothing else.
TEST(ModuleCheck, Ab255IsSafeExactlyWhereTheSummaryRowApplies) {
    const ByteString& common = set_named("ab").search_block(detection_row);
    const ByteString& summary = set_named("ab").search_block(summary_row);
    const ModuleCheck with_summary = check_module(module_with({common, summary}), shipped_sets());
    EXPECT_TRUE(with_summary.ab255_safe);
    // Each set of the table fixes the summary row, so this row cannot decide between ab and ab255.
    EXPECT_EQ(with_summary.faults[summary_row].fixing_sets, table_names());
    EXPECT_EQ(with_summary.chosen_set, "ab");  // the shipped set on a tie
    EXPECT_EQ(set_refusal(with_summary, set_named("ab255")), "");

    const ModuleCheck without_summary = check_module(module_with({common}), shipped_sets());
    EXPECT_FALSE(without_summary.ab255_safe);
    // Two different reasons to refuse: ab255 would fix the detection row but is unsafe here, while
    // c matches none of the blocks in this module.
    EXPECT_NE(set_refusal(without_summary, set_named("ab255")).find("not safe on this board"), ByteString::npos);
    EXPECT_EQ(set_refusal(without_summary, set_named("c")), "set c fixes nothing on this image");
}

TEST(ModuleCheck, FormCTakesSetCWhichFixesMore) {
    const ModuleCheck check = check_module(module_with({set_named("c").search_block(detection_row),
                                                        set_named("c").search_block(2)}),
                                           shipped_sets());
    // Shows that ab fixes nothing in the form C routine, so with both blocks present c fixes two
    // rows and ab one.
    EXPECT_EQ(rows_set_fixes(module_with({set_named("c").search_block(detection_row)}), set_named("ab")),
              std::vector<std::size_t>{});
    EXPECT_EQ(check.chosen_set, "c");  // it fixes both; ab only the Setup size
    EXPECT_EQ(fault_line(2, check.faults[2]),
              "64GB bug #2 (hangs during manual setup): present; set ab, c or ab255 fixes it");
}

}  // namespace
