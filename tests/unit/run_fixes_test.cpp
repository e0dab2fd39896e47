#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "korvane/io/output.hpp"
#include "korvane/fixes/run_fixes.hpp"
#include "korvane/io/file_access.hpp"
#include "tests/support/run_log.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using Lines = std::vector<std::string>;

const std::string search32 = "S32search";
const std::string search64a = "S64Asearch";
const std::string search64b = "S64Bsearch";

// A working folder with small made-up blocks; the module is set per test.
struct FixPasses : testing::Test {
    TempFolder folder;

    FixPasses() { write_blocks(); }

    void write_blocks() {
        write_file("block1.bin", search32);
        write_file("block2.bin", std::string(15, 'p') + "\x90" + "s32");
        write_file("block3.bin", search64a);
        write_file("block4.bin", "A!");
        write_file("block5.bin", search64b);
        write_file("block6.bin", "B!");
    }

    Lines run(const std::string& module) {
        write_file("original.tmp", module);
        open_run_log();
        fix_system_bios();
        close_all_files();
        return run_log_lines();
    }
};

const Lines nothing_found = {
    "Scanning for 32GB bug (BIOS hangs after memory test)...",
    "32GB Bug not present in this BIOS!",
    "",
    "Checking for 64GB bug #1 (BIOS hangs at summary screen)...",
    "64GB bug #1 not present in this BIOS",
    "",
    "Checking for 64GB bug #2 (BIOS hangs during manual setup)...",
    "64GB bug #2 not present in this BIOS",
    "",
    "--",
    "SUMMARY:",
    "",
    "No fixes performed.",
};

TEST_F(FixPasses, NoOccurrenceMeansNoFixAndAnUnchangedModule) {
    const std::string module(64, 'm');
    EXPECT_EQ(run(module), nothing_found);
    EXPECT_EQ(read_file("original.tmp"), module);
}

TEST_F(FixPasses, AllThreeFixesInTableOrder) {
    std::string module = std::string(32, '.') + search32 + "...." + search64a + "...." + search64b + "..";
    Lines log = run(module);
    EXPECT_EQ(log, (Lines{
        "Scanning for 32GB bug (BIOS hangs after memory test)...",
        "32GB Bug Block located at 21",
        "Fixing 32GB Bug.",
        "Wrote 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 90 73 33 32  to 11",
        "",
        "",
        "Checking for 64GB bug #1 (BIOS hangs at summary screen)...",
        "64GB bug #1 block located at 2E",
        "Fixing 64GB Bug #1.",
        "Wrote 41 21  to 2E",
        "",
        "",
        "Checking for 64GB bug #2 (BIOS hangs during manual setup)...",
        "64GB bug #2 block located at 3C",
        "Fixing 64GB Bug #2.",
        "Wrote 42 21  to 3C",
        "",
        "",
        "--",
        "SUMMARY:",
        "",
        "Performed 32GB bug fix (hangs after memory test)",
        "Performed ugly 64GB bug fix #1 (hangs at summary)",
        "Performed ugly 64GB bug fix #2 (hangs at manual setup)",
    }));
    std::string expected = module;
    expected.replace(16, 19, std::string(15, 'p') + "\x90" + "s32");
    expected.replace(0x2D, 2, "A!");
    expected.replace(0x3B, 2, "B!");
    EXPECT_EQ(read_file("original.tmp"), expected);
    EXPECT_EQ(read_file("original.tmp").size(), module.size());
}

TEST_F(FixPasses, TheGuardByteRefusesOnlyTheLast32GBOccurrence) {
    const std::string guarded = std::string(20, '.') + "x" + search32 + std::string(20, '.') + "\x90" + search32 + "..";
    EXPECT_EQ(run(guarded), nothing_found);
    EXPECT_EQ(read_file("original.tmp"), guarded);

    // The 64GB rows have no guard.
    const std::string module64 = "................\x90" + search64a + "..";
    Lines log = run(module64);
    EXPECT_EQ(log[4], "64GB bug #1 block located at 12");
}

TEST_F(FixPasses, ASecondRunFindsTheGuardItsFirstRunWrote) {
    const std::string module = std::string(30, '.') + search32 + "..";
    run(module);
    const std::string patched = read_file("original.tmp");
    write_file("block2.bin", std::string(15, 'p') + "\x90");  // leaves the search block in place
    run(patched);
    write_file("block2.bin", std::string(15, 'p') + "\x90");
    EXPECT_EQ(run(read_file("original.tmp"))[1], "32GB Bug not present in this BIOS!");
}

TEST_F(FixPasses, ALaterPassSeesWhatAnEarlierOneWrote) {
    // The 32GB replacement creates the 64GB #1 search block; the #1
    // replacement destroys the #2 block it overlaps.
    write_file("block2.bin", std::string(16, '-') + search64a);
    write_file("block4.bin", "A!A!A!A!A!A!A!A!");
    const std::string module = std::string(20, '.') + search32 + search64b + "...";
    Lines log = run(module);
    EXPECT_EQ(log[1], "32GB Bug Block located at 15");
    EXPECT_EQ(log[7], "64GB bug #1 block located at 15");
    EXPECT_EQ(log[13], "64GB bug #2 not present in this BIOS");
}

TEST_F(FixPasses, AnOccurrenceTooCloseToTheStartForItsWriteIsNotPatched) {
    const std::string module = std::string(15, '.') + search32 + "....";
    EXPECT_EQ(run(module), nothing_found);
    EXPECT_EQ(read_file("original.tmp"), module);

    const std::string just_fits = std::string(16, '.') + search32 + "....";
    EXPECT_EQ(run(just_fits)[1], "32GB Bug Block located at 11");
}

// A file a pass needs that is missing or empty: the row says it could not
// be checked or fixed and why, and nothing is written or created.
struct UnusableFile {
    const char* name;
    bool remove;  // missing, else empty
    const char* expected;
};

TEST_F(FixPasses, AMissingOrEmptyFileIsNamedAndNothingIsPatchedOrCreated) {
    const std::string module = std::string(20, '.') + search32 + search64a + search64b + "..";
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
    const std::string module = "...." + search64a + "..";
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
    const std::string module = "...." + search64a + "..";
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
