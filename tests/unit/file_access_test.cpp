#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "korvane/io/file_access.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/whole_file_copy.hpp"

namespace {

struct FileAccess : testing::Test {
    TempFolder folder;
    ~FileAccess() override { close_all_files(); }
};

TEST_F(FileAccess, MissingFileIsCreatedEmptyAndReadsAsZeros) {
    open_binary(module_file, "original.tmp");
    EXPECT_TRUE(std::filesystem::exists("original.tmp"));
    EXPECT_EQ(read_field(module_file, 126066, 28), std::string(28, '\0'));
    close_file(module_file);
    EXPECT_EQ(load_whole_file(module_file, "original.tmp"), "");
    EXPECT_EQ(std::filesystem::file_size("original.tmp"), 0u);
}

TEST_F(FileAccess, ReadPastTheEndIsFilledWithZeros) {
    write_file("original.tmp", "0123456789");
    open_binary(module_file, "original.tmp");
    EXPECT_EQ(read_field(module_file, 6, 8), std::string("56789\0\0\0", 8));
    EXPECT_EQ(read_field(module_file, 1, 3), "012");
    EXPECT_EQ(read_field(module_file, 20, 2), std::string(2, '\0'));
    EXPECT_EQ(read_field(module_file, 0, 2), "  ") << "positions start at 1";
    EXPECT_EQ(read_field(module_file, 1, 0), "");
}

TEST_F(FileAccess, ClosedNumbersReadAsSpacesAndSizeZero) {
    EXPECT_EQ(read_field(module_file, 1, 4), "    ");
    EXPECT_EQ(read_next(block_file, 3), "   ");
    EXPECT_EQ(file_size(module_file), 0u);
    close_file(block_file);
    close_file(block_file);
}

TEST_F(FileAccess, SecondOpenOfAHeldFileIsRefused) {
    write_file("original.tmp", "module");
    open_binary(module_file, "original.tmp");
    EXPECT_EQ(load_whole_file(block_file, "original.tmp"), "");
    EXPECT_EQ(read_field(block_file, 1, 3), "   ") << "the refused number stays closed";
    EXPECT_EQ(load_whole_file(module_file, "ignored.bin"), "module")
        << "an open number stays as it is";
    EXPECT_FALSE(std::filesystem::exists("ignored.bin"));
}

TEST_F(FileAccess, StoreRewritesFromTheStartAndNeverShortens) {
    write_file("original.tmp", "abcdefgh");
    ByteString image = load_whole_file(module_file, "original.tmp");
    store_whole_file(module_file, "XYZ");
    close_file(module_file);
    EXPECT_EQ(read_file("original.tmp"), "XYZdefgh");
    (void)image;
}

TEST_F(FileAccess, ReadOnlyFileFallsBackToReadingAndIsNeverWritten) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores file modes";
    write_file("original.tmp", "abcdefgh");
    chmod("original.tmp", 0444);
    EXPECT_EQ(load_whole_file(module_file, "original.tmp"), "abcdefgh");
    store_whole_file(module_file, "XYZ");
    close_file(module_file);
    EXPECT_EQ(read_file("original.tmp"), "abcdefgh");
}

TEST_F(FileAccess, OutputIsEmptiedAtOpenAndCutAtClose) {
    write_file("VRXLOG.TXT", "an old log that is longer");
    open_output(log_file, "VRXLOG.TXT");
    EXPECT_EQ(std::filesystem::file_size("VRXLOG.TXT"), 0u);
    write_bytes(log_file, "new");
    write_bytes(module_file, "ignored");
    EXPECT_EQ(read_field(log_file, 1, 3), "   ") << "an output file is not read";
    close_all_files();
    EXPECT_EQ(read_file("VRXLOG.TXT"), "new");
}

TEST_F(FileAccess, BinaryFilesAreNotWrittenByWriteBytes) {
    write_file("original.tmp", "abc");
    open_binary(module_file, "original.tmp");
    write_bytes(module_file, "XYZ");
    close_file(module_file);
    EXPECT_EQ(read_file("original.tmp"), "abc");
}

TEST_F(FileAccess, DirectoriesAreRefused) {
    std::filesystem::create_directory("original.tmp");
    EXPECT_EQ(load_whole_file(module_file, "original.tmp"), "");
    EXPECT_EQ(read_field(module_file, 1, 2), "  ");
}

TEST_F(FileAccess, DeleteLeavesReadOnlyAndOtherKindsOfEntries) {
    write_file("BIOS.ROM", "x");
    write_file("bios.rom", "lower case is another name here");
    delete_files("BIOS.ROM");
    EXPECT_FALSE(std::filesystem::exists("BIOS.ROM"));
    EXPECT_TRUE(std::filesystem::exists("bios.rom"));

    write_file("BIOS.ROM", "kept");
    chmod("BIOS.ROM", 0444);
    delete_files("BIOS.ROM");
    EXPECT_TRUE(std::filesystem::exists("BIOS.ROM"));
    chmod("BIOS.ROM", 0644);
    std::filesystem::remove("BIOS.ROM");

    std::filesystem::create_directory("BIOS.ROM");
    delete_files("BIOS.ROM");
    EXPECT_TRUE(std::filesystem::is_directory("BIOS.ROM"));
    delete_files("missing.rom");
}

}  // namespace

namespace {

TEST_F(FileAccess, AFileHeldOpenIsNotDeleted) {
    write_file("VRXLOG.TXT", "held by another run");
    open_binary(block_file, "VRXLOG.TXT");
    delete_files("VRXLOG.TXT");
    EXPECT_EQ(read_file("VRXLOG.TXT"), "held by another run");
    close_file(block_file);
    delete_files("VRXLOG.TXT");
    EXPECT_FALSE(std::filesystem::exists("VRXLOG.TXT"));
}

}  // namespace
