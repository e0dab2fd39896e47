// The one way rk.com and readd write a file: through a temporary name of
// the run's own beside the target, never leaving it behind.

#include <gtest/gtest.h>

#include <filesystem>

#include "programs/common/new_file.hpp"
#include "tests/support/temp_folder.hpp"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(NewFile, WritesTheTargetAndLeavesNothingElse) {
    TempFolder folder;
    for (Existing existing : {Existing::replace, Existing::keep}) {
        fs::remove("out.bin");
        EXPECT_FALSE(write_new_file("out.bin", std::string("ab\0c", 4), existing));
        EXPECT_EQ(read_file("out.bin"), std::string("ab\0c", 4));
        EXPECT_EQ(names_in(folder.path), std::vector<std::string>{"out.bin"});
    }
}

TEST(NewFile, ReplacesOrKeepsAnExistingTarget) {
    TempFolder folder;
    write_file("out.bin", "old");
    EXPECT_FALSE(write_new_file("out.bin", "new", Existing::replace));
    EXPECT_EQ(read_file("out.bin"), "new");

    const std::optional<WriteFailure> kept = write_new_file("out.bin", "newer", Existing::keep);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->kind, WriteFailure::target_exists);
    EXPECT_EQ(read_file("out.bin"), "new");
    EXPECT_EQ(names_in(folder.path), std::vector<std::string>{"out.bin"});
}

TEST(NewFile, WritesBesideTheTargetUnderANameOfItsOwnEachTime) {
    TempFolder folder;
    fs::create_directory("sub");
    std::vector<std::string> temporaries;
    for (int k = 0; k < 3; ++k) {
        const std::optional<WriteFailure> failed = write_new_file("sub/missing/out.bin", "x", Existing::keep);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->kind, WriteFailure::cannot_write);
        EXPECT_EQ(fs::path(failed->temporary).parent_path(), fs::path("sub/missing"));
        EXPECT_EQ(fs::path(failed->temporary).filename().string().rfind("out.bin.", 0), 0u) << failed->temporary;
        temporaries.push_back(failed->temporary);
    }
    std::sort(temporaries.begin(), temporaries.end());
    EXPECT_EQ(std::unique(temporaries.begin(), temporaries.end()), temporaries.end());
    EXPECT_EQ(names_in(folder.path), std::vector<std::string>{"sub"});
}

}  // namespace
