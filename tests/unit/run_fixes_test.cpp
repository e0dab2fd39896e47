#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "korvane/io/output.hpp"
#include "korvane/fixes/block_scan.hpp"
#include "korvane/fixes/fix_table.hpp"
#include "korvane/fixes/run_fixes.hpp"
#include "korvane/io/file_access.hpp"
#include "tests/support/fix_stage_oracle.hpp"
#include "tests/support/run_log.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using Lines = std::vector<std::string>;

std::string text(std::string_view view) { return std::string(view); }

const FixDefinition& fix32 = FixTable[0];
const FixDefinition& fix64a = FixTable[1];
const FixDefinition& fix64b = FixTable[2];

// Made-up blocks: one search block per row that no other contains, and a
// replacement for each.
const std::array<std::string, FixTable.size()> searches{"S32search", "S64Asearch", "S64Bsearch"};
const std::array<std::string, FixTable.size()> replacements{"pppppppppppppppps32", "A!", "B!"};

// The rows' occurrences a run reports as located (0: none), in table order.
using Located = std::array<std::int32_t, FixTable.size()>;
using Performed = std::array<bool, FixTable.size()>;

// The fixture's replacement written where the row writes for an occurrence at match.
void apply(std::string& module, std::size_t row, ScanPosition match) {
    const std::string& bytes = replacements[row];
    module.replace(static_cast<std::size_t>(match + FixTable[row].write_offset - 1), bytes.size(), bytes);
}

// One run of the stage in the working folder, beside what the model of the
// stage (tests/support/fix_stage_oracle.hpp) says of the same folder.
struct StageRun {
    Lines log;
    std::string module;  // original.tmp afterwards
    StageResult result;
    StageExpectation expected;
};

// A working folder with the made-up blocks under the rows' file names; the
// module is set per run.
struct FixPasses : testing::Test {
    TempFolder folder;

    FixPasses() { write_blocks(); }

    void write_blocks() {
        for (std::size_t i = 0; i < FixTable.size(); ++i) {
            write_file(text(FixTable[i].search_file), searches[i]);
            write_file(text(FixTable[i].replacement_file), replacements[i]);
        }
    }

    // The stage on the folder as it is; store_fails: original.tmp cannot be written.
    StageRun run_here(bool store_fails = false) {
        StageInput input = stage_input_in(folder.path);
        input.store_fails = store_fails;
        StageRun done{{}, {}, StageResult::done, expected_fix_stage(input)};
        open_run_log();
        done.result = fix_system_bios();
        close_all_files();
        done.log = run_log_lines();
        done.module = read_file("original.tmp");
        return done;
    }

    StageRun run(const std::string& module) {
        write_file("original.tmp", module);
        return run_here();
    }
};

// The run's log, module and result are the model's.
void expect_as_modelled(const StageRun& run) {
    EXPECT_EQ(run.log, run.expected.lines);
    EXPECT_EQ(run.module, run.expected.module());
    EXPECT_EQ(run.result, run.expected.incomplete ? StageResult::incomplete : StageResult::done);
}

TEST_F(FixPasses, NoOccurrenceMeansNoFixAndAnUnchangedModule) {
    const std::string module(64, 'm');
    const StageRun done = run(module);
    expect_as_modelled(done);
    EXPECT_EQ(done.expected.located, Located{});
    EXPECT_EQ(done.log.back(), "No fixes performed.");
    EXPECT_EQ(done.module, module);
}

TEST_F(FixPasses, AllThreeFixesInTableOrder) {
    const std::string module =
        std::string(32, '.') + searches[0] + "...." + searches[1] + "...." + searches[2] + "..";
    const StageRun done = run(module);
    expect_as_modelled(done);
    EXPECT_EQ(done.expected.located, (Located{0x21, 0x2E, 0x3C}));
    EXPECT_EQ(done.expected.performed, (Performed{true, true, true}));
    std::string expected = module;
    apply(expected, 0, 0x21);
    apply(expected, 1, 0x2E);
    apply(expected, 2, 0x3C);
    EXPECT_EQ(done.module, expected) << "stored in place, keeping its length";
}

// Each row's own heading and texts, whichever row finds its block alone.
TEST_F(FixPasses, EachRowReportsWithItsOwnTexts) {
    for (std::size_t row = 0; row < FixTable.size(); ++row) {
        SCOPED_TRACE(FixTable[row].heading);
        const StageRun done = run(std::string(40, '.') + searches[row] + "..");
        expect_as_modelled(done);
        Located located{};
        located[row] = 41;
        EXPECT_EQ(done.expected.located, located);
        for (const std::string_view said : {FixTable[row].heading, FixTable[row].fixing_message,
                                            FixTable[row].summary_line})
            EXPECT_NE(std::find(done.log.begin(), done.log.end(), said), done.log.end()) << said;
    }
}

TEST_F(FixPasses, TheSummaryListsThePerformedFixesInTableOrder) {
    for (unsigned present = 0; present < 8; ++present) {
        SCOPED_TRACE("rows present: " + std::to_string(present));
        std::string module(20, '.');
        Lines summary;
        for (std::size_t row = 0; row < FixTable.size(); ++row) {
            if (!(present & (1u << row))) continue;
            module += searches[row] + "....";
            summary.push_back(text(FixTable[row].summary_line));
        }
        if (summary.empty()) summary.push_back("No fixes performed.");
        const StageRun done = run(module);
        expect_as_modelled(done);
        const Lines& log = done.log;
        const auto heading = std::find(log.begin(), log.end(), "SUMMARY:");
        ASSERT_NE(heading, log.end());
        ASSERT_LT(heading + 1, log.end());
        EXPECT_EQ(Lines(heading + 2, log.end()), summary);
    }
}

TEST_F(FixPasses, TheLastOfSeveralOccurrencesIsPatched) {
    for (std::size_t row = 0; row < FixTable.size(); ++row) {
        SCOPED_TRACE(FixTable[row].heading);
        const std::string module =
            std::string(30, '.') + searches[row] + std::string(30, '.') + searches[row] + "..";
        const auto last = static_cast<ScanPosition>(60 + searches[row].size() + 1);
        const StageRun done = run(module);
        expect_as_modelled(done);
        Located located{};
        located[row] = last;
        EXPECT_EQ(done.expected.located, located);
        std::string expected = module;
        apply(expected, row, last);
        EXPECT_EQ(done.module, expected);
    }
}

TEST_F(FixPasses, TheGuardByteRefusesOnlyTheLast32GBOccurrence) {
    ASSERT_TRUE(fix32.guard) << "the 32GB row has lost its guard";
    const char guard = static_cast<char>(*fix32.guard);
    // The earlier occurrence is not taken instead.
    const std::string guarded =
        std::string(20, '.') + "x" + searches[0] + std::string(20, '.') + guard + searches[0] + "..";
    const StageRun refused = run(guarded);
    expect_as_modelled(refused);
    EXPECT_EQ(refused.expected.located, Located{});
    EXPECT_EQ(refused.module, guarded);

    // Only the byte right before the block counts.
    const StageRun apart = run(std::string(20, '.') + guard + "." + searches[0] + "..");
    expect_as_modelled(apart);
    EXPECT_EQ(apart.expected.located, (Located{23, 0, 0}));
    EXPECT_EQ(apart.expected.performed, (Performed{true, false, false}));
}

TEST_F(FixPasses, The64GBRowsHaveNoGuard) {
    ASSERT_TRUE(fix32.guard) << "the 32GB row has lost its guard";
    ASSERT_FALSE(fix64a.guard);
    ASSERT_FALSE(fix64b.guard);
    const char guard = static_cast<char>(*fix32.guard);
    const std::string module = std::string(16, '.') + guard + searches[1] + "...." + guard + searches[2] + "..";
    const auto position = [&](std::size_t row) { return static_cast<ScanPosition>(module.find(searches[row]) + 1); };
    const StageRun done = run(module);
    expect_as_modelled(done);
    EXPECT_EQ(done.expected.located, (Located{0, position(1), position(2)}));
    EXPECT_EQ(done.expected.performed, (Performed{false, true, true}));
}

// A replacement that puts the guard byte right before the search block and
// leaves the block itself whole: running the stage again on its own output
// finds the block once more, and the guard is all that keeps it from
// patching twice.
TEST_F(FixPasses, ASecondRunFindsTheGuardItsFirstRunWrote) {
    ASSERT_TRUE(fix32.guard) << "the 32GB row has lost its guard";
    ASSERT_LT(fix32.write_offset, 0) << "the replacement must reach the byte before the block";
    const std::string replacement =
        std::string(static_cast<std::size_t>(-fix32.write_offset - 1), 'p') + static_cast<char>(*fix32.guard);
    write_file(text(fix32.replacement_file), replacement);
    const std::string module = std::string(30, '.') + searches[0] + "..";

    const StageRun first = run(module);
    expect_as_modelled(first);
    ASSERT_EQ(first.log[1], text(fix32.located_prefix) + "1F");
    const std::string once = first.module;
    ASSERT_EQ(once.substr(30, searches[0].size()), searches[0]) << "the block is still there";
    ASSERT_EQ(once[29], static_cast<char>(*fix32.guard));

    const StageRun second = run(once);
    expect_as_modelled(second);
    EXPECT_EQ(second.expected.located, Located{});
    EXPECT_EQ(second.module, once);
}

TEST_F(FixPasses, ALaterPassSeesWhatAnEarlierOneWrote) {
    // The 32GB replacement creates the 64GB #1 search block over its own;
    // the #1 replacement then overlaps and destroys the #2 block, which the
    // 32GB one left whole.
    ASSERT_LE(fix32.write_offset, 0);
    const std::string replacement32 = std::string(static_cast<std::size_t>(-fix32.write_offset), '-') + searches[1];
    const std::string replacement64a = "A!A!A!A!A!A!A!A!";
    write_file(text(fix32.replacement_file), replacement32);
    write_file(text(fix64a.replacement_file), replacement64a);
    const std::string module = std::string(20, '.') + searches[0] + "." + searches[2] + "...";
    ASSERT_LT(20 + fix32.write_offset + replacement32.size(), 31u) << "the 32GB write stops short of #2";
    ASSERT_GT(20 + replacement64a.size(), 31u) << "the #1 write reaches #2";

    const StageRun done = run(module);
    expect_as_modelled(done);
    EXPECT_EQ(done.expected.located, (Located{21, 21, 0}));
    EXPECT_EQ(done.expected.performed, (Performed{true, true, false}));
}

// An occurrence whose write position would fall before the module's first
// byte is left alone; from the first position whose write lands on the
// module, every row patches.
TEST_F(FixPasses, AnOccurrenceTooCloseToTheStartForItsWriteIsNotPatched) {
    for (std::size_t row = 0; row < FixTable.size(); ++row) {
        SCOPED_TRACE(FixTable[row].heading);
        const ScanPosition first_fit = std::max(1, 1 - FixTable[row].write_offset);
        for (ScanPosition match = 1; match <= first_fit + 1; ++match) {
            SCOPED_TRACE("occurrence at " + std::to_string(match));
            const std::string module = std::string(static_cast<std::size_t>(match - 1), '.') + searches[row] +
                                       std::string(replacements[row].size(), '.');
            const StageRun done = run(module);
            expect_as_modelled(done);
            Located located{};
            if (match >= first_fit) located[row] = match;
            EXPECT_EQ(done.expected.located, located);
            if (match < first_fit) {
                EXPECT_EQ(done.module, module);
            }
        }
    }
}

// A file a pass needs that is missing or empty: the row says it could not
// be checked or fixed and why, and nothing is written or created.
struct UnusableFile {
    const char* name;
    bool remove;  // missing, else empty
    const char* expected;
};

TEST_F(FixPasses, AMissingOrEmptyFileIsNamedAndNothingIsPatchedOrCreated) {
    const std::string module = std::string(20, '.') + searches[0] + searches[1] + searches[2] + "..";
    const UnusableFile cases[] = {
        {"block1.bin", true, "Not checked: block1.bin is missing."},
        {"block3.bin", false, "Not checked: block3.bin is empty."},
        {"block4.bin", true, "Not fixed: block4.bin is missing."},
        {"block6.bin", false, "Not fixed: block6.bin is empty."},
    };
    for (const UnusableFile& file : cases) {
        SCOPED_TRACE(file.name);
        write_blocks();
        if (file.remove)
            std::filesystem::remove(file.name);
        else
            write_file(file.name, "");
        const StageRun done = run(module);
        expect_as_modelled(done);
        EXPECT_EQ(done.result, StageResult::incomplete);
        EXPECT_NE(std::find(done.log.begin(), done.log.end(), file.expected), done.log.end());
        EXPECT_EQ(std::filesystem::exists(file.name), !file.remove) << "never created";
        const std::size_t row = static_cast<std::size_t>(file.name[5] - '1') / 2;  // blockN.bin
        EXPECT_EQ(std::find(done.log.begin(), done.log.end(), FixTable[row].summary_line), done.log.end());
    }
}

TEST_F(FixPasses, AReplacementThatCannotBeLoadedLeavesTheModuleAsItWas) {
    std::filesystem::remove("block4.bin");
    const std::string module = "...." + searches[1] + "..";
    const StageRun done = run(module);
    expect_as_modelled(done);
    EXPECT_EQ(done.log[5], "Fixing 64GB Bug #1.");
    EXPECT_EQ(done.log[6], "Not fixed: block4.bin is missing.");
    EXPECT_EQ(done.log.back(), "No fixes performed.");
    EXPECT_EQ(done.module, module);
}

TEST_F(FixPasses, AnEmptyModuleIsNotCheckedAtAll) {
    const StageRun done = run("");
    expect_as_modelled(done);
    EXPECT_EQ(done.result, StageResult::incomplete);
    EXPECT_EQ(done.log[1], "Not checked: original.tmp is empty.");
    EXPECT_EQ(done.log[4], "Not checked: original.tmp is empty.");
    EXPECT_EQ(done.log.back(), "No fixes performed.");
}

TEST_F(FixPasses, ReadOnlyModuleIsNotFixedAndNoWriteIsClaimed) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores file modes";
    const std::string module = "...." + searches[1] + "..";
    write_file("original.tmp", module);
    chmod("original.tmp", 0444);
    const StageRun done = run_here(true);
    expect_as_modelled(done);
    EXPECT_EQ(done.result, StageResult::incomplete);
    EXPECT_EQ(done.log[6], "Not fixed: original.tmp could not be written.");
    for (const std::string& line : done.log) EXPECT_NE(line.rfind("Wrote", 0), 0u) << line;
    EXPECT_EQ(done.log.back(), "No fixes performed.");
    EXPECT_EQ(done.module, module);
}

}  // namespace
