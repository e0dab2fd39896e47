// Where the fix table's rows match in members other than the system module,
// on every real image, against the table data/sets/README.md keeps of them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "programs/fix/bios_image_file.hpp"
#include "programs/fix/block_sets.hpp"
#include "programs/fix/member_fixes.hpp"
#include "programs/fix/module_check.hpp"
#include "tests/support/real_images.hpp"

namespace {

// "| `image` | member | row | offset in it |" rows of the table.
std::map<std::string, std::string> readme_rows() {
    std::ifstream readme(KORVANE_SETS_FOLDER "/README.md");
    std::map<std::string, std::string> rows;
    const std::regex row(R"(^\| `([^`]+)` \| (.*) \|$)");
    bool in_table = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("## Faults in another member")) in_table = true;
        else if (in_table && line.starts_with("#")) break;
        std::smatch match;
        if (in_table && std::regex_match(line, match, row)) rows[match[1]] = match[2];
    }
    return rows;
}

TEST(MemberFaultsRealImages, EachImageHoldsWhatReadmeSays) {
    const std::vector<RealImage> images = real_images();
    SKIP_WITHOUT_REAL_IMAGES(images);
    const std::vector<BlockSet> sets = load_block_sets(KORVANE_SETS_FOLDER);
    const std::map<std::string, std::string> expected = readme_rows();
    std::ostringstream table;
    std::size_t with_faults = 0;
    for (const RealImage& image : images) {
        const BiosImageFile file = read_bios_image(image.path);
        std::string row;
        for (const MemberFault& fault : member_faults(file.bytes, sets)) {
            if (!row.empty()) row += "; ";
            row += fault.member_name + " (member " + std::to_string(fault.member) + "): " +
                   std::string(fault_names[fault.row].name);
        }
        if (row.empty()) continue;
        ++with_faults;
        table << "| `" << image.file << "` | " << row << " |\n";
        const auto found = expected.find(image.file);
        EXPECT_TRUE(found != expected.end() && found->second == row) << image.file << ": " << row;
    }
    EXPECT_EQ(expected.size(), with_faults) << "the table as found:\n" << table.str();
}

}  // namespace
