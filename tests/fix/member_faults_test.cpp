// Where the fix table's rows match in members other than the system module,
// on every real image, against the table data/sets/README.md keeps of them.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "programs/fix/bios_image_file.hpp"
#include "programs/fix/block_sets.hpp"
#include "programs/fix/member_fixes.hpp"
#include "programs/fix/module_check.hpp"
#include "loaded.hpp"
#include "readme_rows.hpp"
#include "tests/support/real_images.hpp"

namespace {

// Builds one README row per image from the faults found and compares it as text, so the order of
// the faults, the member numbers and the names must all agree.
TEST(MemberFaultsRealImages, EachImageHoldsWhatReadmeSays) {
    const std::vector<RealImage> images = real_images();
    SKIP_WITHOUT_REAL_IMAGES(images);
    const std::vector<BlockSet> sets = shipped_sets_loaded();
    const std::map<std::string, std::string> expected = readme_rows("## Faults in another member");
    std::ostringstream table;
    std::size_t with_faults = 0;
    for (const RealImage& image : images) {
        const BiosImageFile file = image_loaded(image.path);
        std::string row;
        for (const MemberFault& fault : member_faults(file.bytes, sets)) {
            if (!row.empty()) row += "; ";
            row += fault.member_name + " (member " + std::to_string(fault.member) + "): " +
                   std::string(FixTable[fault.row].name);
        }
        // An image without faults is not looked up here; a README row that wrongly names it shows
        // only in the count at the end.
        if (row.empty()) continue;
        ++with_faults;
        table << "| `" << image.file << "` | " << row << " |\n";
        const auto found = expected.find(image.file);
        EXPECT_TRUE(found != expected.end() && found->second == row) << image.file << ": " << row;
    }
    // Catches README rows that no image with faults answers to, which the loop cannot see. The
    // message prints the whole table as found, in the README's own row format.
    EXPECT_EQ(expected.size(), with_faults) << "the table as found:\n" << table.str();
}

}  // namespace
