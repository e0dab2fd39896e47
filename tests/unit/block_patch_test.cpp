#include <gtest/gtest.h>

#include <filesystem>

#include "korvane/io/output.hpp"
#include "korvane/fixes/block_patch.hpp"
#include "korvane/io/file_access.hpp"
#include "tests/support/run_log.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/whole_file_copy.hpp"

namespace {

TEST(ApplyBlock, ReportsEveryByteAsTwoUpperCaseDigits) {
    BiosImage image(8, '\0');
    EXPECT_EQ(apply_block(image, 2, std::string("\x90\x0A\xEB\x00", 4)), "90 0A EB 00 ");
    EXPECT_EQ(image, std::string("\0\x90\x0A\xEB\0\0\0\0", 8));
    EXPECT_EQ(apply_block(image, 1, ""), "");
}

TEST(ApplyBlock, BytesPastEitherEndAreListedButNotWritten) {
    BiosImage image = "abcdef";
    EXPECT_EQ(apply_block(image, 5, "WXYZ"), "57 58 59 5A ");
    EXPECT_EQ(image, "abcdWX");
    EXPECT_EQ(apply_block(image, -1, "123"), "31 32 33 ");
    EXPECT_EQ(image, "3bcdWX") << "only the byte that falls on position 1 is written";
}

TEST(PatchModule, WritesTheImageBackLogsTheBytesAndClosesBothFiles) {
    TempFolder folder;
    write_file("original.tmp", "0123456789");
    write_file("block2.bin", "\xAB\x01");
    open_run_log();
    BiosImage image = load_whole_file(module_file, "original.tmp");
    load_whole_file(block_file, "block1.bin");
    patch_module(image, 0x9, "block2.bin");
    EXPECT_EQ(read_file("original.tmp"), "01234567\xAB\x01");
    EXPECT_EQ(read_field(module_file, 1, 1), " ") << "both numbers are closed afterwards";
    EXPECT_EQ(read_field(block_file, 1, 1), " ");
    close_all_files();
    EXPECT_EQ(run_log_lines(), (std::vector<std::string>{"Wrote AB 01  to 9", ""}));
}

TEST(PatchModule, MissingReplacementWritesNothingAndSaysSo) {
    TempFolder folder;
    write_file("original.tmp", "0123456789");
    open_run_log();
    BiosImage image = load_whole_file(module_file, "original.tmp");
    EXPECT_FALSE(patch_module(image, 0x1A, "block4.bin"));
    close_all_files();
    EXPECT_EQ(read_file("original.tmp"), "0123456789");
    EXPECT_FALSE(std::filesystem::exists("block4.bin")) << "never created";
    EXPECT_EQ(run_log_lines(),
              (std::vector<std::string>{"Not fixed: block4.bin is missing.", ""}));
}

}  // namespace
