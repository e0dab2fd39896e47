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

// What the stage lists for the bytes it wrote (its own format is tested with apply_block).
std::string byte_report(const std::string& bytes) {
    std::string report;
    for (const char byte : bytes) {
        const ByteString digits = hex_text(static_cast<unsigned char>(byte));
        report += (digits.size() == 1 ? "0" : "") + digits + " ";
    }
    return report;
}

// A fix the stage performed: where it found its block, and what it wrote.
struct Found {
    ScanPosition match;
    std::string report;
};

using Outcome = std::array<std::optional<Found>, FixTable.size()>;

// The run log of a whole stage, built from the rows' texts.
Lines stage_log(const Outcome& outcome) {
    Lines log;
    for (std::size_t i = 0; i < FixTable.size(); ++i) {
        const FixDefinition& row = FixTable[i];
        log.push_back(text(row.heading));
        if (const auto& found = outcome[i]) {
            log.push_back(text(row.located_prefix) + hex_text(static_cast<std::uint32_t>(found->match)));
            log.push_back(text(row.fixing_message));
            log.push_back("Wrote " + found->report + " to " +
                          hex_text(static_cast<std::uint32_t>(found->match + row.write_offset)));
            log.push_back("");
        } else {
            log.push_back(text(row.not_found_message));
        }
        if (i + 1 < FixTable.size()) log.push_back("");
    }
    log.insert(log.end(), {"", "--", "SUMMARY:", ""});
    bool any = false;
    for (std::size_t i = 0; i < FixTable.size(); ++i) {
        if (!outcome[i]) continue;
        log.push_back(text(FixTable[i].summary_line));
        any = true;
    }
    if (!any) log.push_back("No fixes performed.");
    return log;
}

const Lines nothing_found = stage_log({});

// The row's occurrence at match, found and patched with the fixture's replacement.
Found patched(std::size_t row, ScanPosition match) { return {match, byte_report(replacements[row])}; }

// The fixture's replacement written where the row writes for an occurrence at match.
void apply(std::string& module, std::size_t row, ScanPosition match) {
    const std::string& bytes = replacements[row];
    module.replace(static_cast<std::size_t>(match + FixTable[row].write_offset - 1), bytes.size(), bytes);
}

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

    Lines run(const std::string& module) {
        write_file("original.tmp", module);
        open_run_log();
        fix_system_bios();
        close_all_files();
        return run_log_lines();
    }
};

TEST_F(FixPasses, NoOccurrenceMeansNoFixAndAnUnchangedModule) {
    const std::string module(64, 'm');
    EXPECT_EQ(run(module), nothing_found);
    EXPECT_EQ(read_file("original.tmp"), module);
}

TEST_F(FixPasses, AllThreeFixesInTableOrder) {
    const std::string module =
        std::string(32, '.') + searches[0] + "...." + searches[1] + "...." + searches[2] + "..";
    EXPECT_EQ(run(module), stage_log({patched(0, 0x21), patched(1, 0x2E), patched(2, 0x3C)}));
    std::string expected = module;
    apply(expected, 0, 0x21);
    apply(expected, 1, 0x2E);
    apply(expected, 2, 0x3C);
    EXPECT_EQ(read_file("original.tmp"), expected) << "stored in place, keeping its length";
}

// Each row's own heading and texts, whichever row finds its block alone.
TEST_F(FixPasses, EachRowReportsWithItsOwnTexts) {
    for (std::size_t row = 0; row < FixTable.size(); ++row) {
        SCOPED_TRACE(FixTable[row].heading);
        const std::string module = std::string(40, '.') + searches[row] + "..";
        Outcome outcome;
        outcome[row] = patched(row, 41);
        EXPECT_EQ(run(module), stage_log(outcome));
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
        const Lines log = run(module);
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
        Outcome outcome;
        outcome[row] = patched(row, last);
        EXPECT_EQ(run(module), stage_log(outcome));
        std::string expected = module;
        apply(expected, row, last);
        EXPECT_EQ(read_file("original.tmp"), expected);
    }
}

TEST_F(FixPasses, TheGuardByteRefusesOnlyTheLast32GBOccurrence) {
    ASSERT_TRUE(fix32.guard) << "the 32GB row has lost its guard";
    const char guard = static_cast<char>(*fix32.guard);
    // The earlier occurrence is not taken instead.
    const std::string guarded =
        std::string(20, '.') + "x" + searches[0] + std::string(20, '.') + guard + searches[0] + "..";
    EXPECT_EQ(run(guarded), nothing_found);
    EXPECT_EQ(read_file("original.tmp"), guarded);

    // Only the byte right before the block counts.
    const std::string apart = std::string(20, '.') + guard + "." + searches[0] + "..";
    EXPECT_EQ(run(apart), stage_log({patched(0, 23)}));
}

TEST_F(FixPasses, The64GBRowsHaveNoGuard) {
    ASSERT_TRUE(fix32.guard) << "the 32GB row has lost its guard";
    ASSERT_FALSE(fix64a.guard);
    ASSERT_FALSE(fix64b.guard);
    const char guard = static_cast<char>(*fix32.guard);
    const std::string module = std::string(16, '.') + guard + searches[1] + "...." + guard + searches[2] + "..";
    const auto position = [&](std::size_t row) { return static_cast<ScanPosition>(module.find(searches[row]) + 1); };
    EXPECT_EQ(run(module), stage_log({std::nullopt, patched(1, position(1)), patched(2, position(2))}));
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

    const Lines first = run(module);
    ASSERT_EQ(first[1], text(fix32.located_prefix) + hex_text(31));
    const std::string once = read_file("original.tmp");
    ASSERT_EQ(once.substr(30, searches[0].size()), searches[0]) << "the block is still there";
    ASSERT_EQ(once[29], static_cast<char>(*fix32.guard));

    EXPECT_EQ(run(once), nothing_found);
    EXPECT_EQ(read_file("original.tmp"), once);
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

    const Lines log = run(module);
    EXPECT_EQ(log, stage_log({Found{21, byte_report(replacement32)}, Found{21, byte_report(replacement64a)},
                              std::nullopt}));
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
            Outcome outcome;
            if (match >= first_fit) outcome[row] = patched(row, match);
            EXPECT_EQ(run(module), stage_log(outcome));
            if (match < first_fit) {
                EXPECT_EQ(read_file("original.tmp"), module);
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
        write_file("original.tmp", module);
        open_run_log();
        EXPECT_EQ(fix_system_bios(), StageResult::incomplete);
        close_all_files();
        Lines log = run_log_lines();
        EXPECT_NE(std::find(log.begin(), log.end(), file.expected), log.end());
        EXPECT_EQ(std::filesystem::exists(file.name), !file.remove) << "never created";
        const std::string row_summary = file.name[5] <= '2'   ? "Performed 32GB"
                                        : file.name[5] <= '4' ? "Performed ugly 64GB bug fix #1"
                                                              : "Performed ugly 64GB bug fix #2";
        for (const std::string& line : log) EXPECT_NE(line.rfind(row_summary, 0), 0u) << line;
    }
}

TEST_F(FixPasses, AReplacementThatCannotBeLoadedLeavesTheModuleAsItWas) {
    std::filesystem::remove("block4.bin");
    const std::string module = "...." + searches[1] + "..";
    Lines log = run(module);
    EXPECT_EQ(log[5], "Fixing 64GB Bug #1.");
    EXPECT_EQ(log[6], "Not fixed: block4.bin is missing.");
    EXPECT_EQ(log.back(), "No fixes performed.");
    EXPECT_EQ(read_file("original.tmp"), module);
}

TEST_F(FixPasses, AnEmptyModuleIsNotCheckedAtAll) {
    write_file("original.tmp", "");
    open_run_log();
    EXPECT_EQ(fix_system_bios(), StageResult::incomplete);
    close_all_files();
    Lines log = run_log_lines();
    EXPECT_EQ(log[1], "Not checked: original.tmp is empty.");
    EXPECT_EQ(log[4], "Not checked: original.tmp is empty.");
    EXPECT_EQ(log.back(), "No fixes performed.");
}

TEST_F(FixPasses, ReadOnlyModuleIsNotFixedAndNoWriteIsClaimed) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores file modes";
    const std::string module = "...." + searches[1] + "..";
    write_file("original.tmp", module);
    chmod("original.tmp", 0444);
    open_run_log();
    EXPECT_EQ(fix_system_bios(), StageResult::incomplete);
    close_all_files();
    Lines log = run_log_lines();
    EXPECT_EQ(log[6], "Not fixed: original.tmp could not be written.");
    for (const std::string& line : log) EXPECT_NE(line.rfind("Wrote", 0), 0u) << line;
    EXPECT_EQ(log.back(), "No fixes performed.");
    EXPECT_EQ(read_file("original.tmp"), module);
}

}  // namespace
