// Where korvane-fix's own patches match on every real image, against the
// table data/sets/README.md keeps of them.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "base/hex_digits.hpp"
#include "programs/fix/bios_image_file.hpp"
#include "programs/fix/own_patches.hpp"
#include "loaded.hpp"
#include "readme_rows.hpp"
#include "tests/support/real_images.hpp"

namespace {

// One cell of the README's table: the offsets of the patches of this kind, in survey order and
// separated by commas, or "-" when there are none.
std::string place_text(const PatchSurvey& survey, WrongBeyond kind) {
    std::string text;
    for (const PatchPlace& place : survey.places) {
        if (place.patch->wrong_beyond != kind) continue;
        if (!text.empty()) text += ", ";
        text += hex_offset(place.at);
        // The place is still listed, so the table also shows routines that match a patch but have
        // no refusal to jump to.
        if (place.state == PatchState::no_refusal) text += " (no refusal)";
    }
    return text.empty() ? "-" : text;
}

std::string row_of(const PatchSurvey& survey) {
    std::string refusal = "-";
    // The refusal column has room for one offset and takes that of the first place; "-" covers
    // both no place at all and a first place without a refusal.
    if (!survey.places.empty() && survey.places.front().refusal) refusal = hex_offset(*survey.places.front().refusal);
    std::string row = place_text(survey, WrongBeyond::cylinder_bits) + " | " + place_text(survey, WrongBeyond::lba_bits) +
                      " | " + refusal;
    // Adds a fourth cell only when there are such marks. The README's cells are read as one
    // string, so its row must carry the same extra cell.
    if (!survey.unknown_marks.empty()) row += " | unknown marks";
    return row;
}

TEST(OwnPatchPlacesRealImages, EachImageMatchesWhereReadmeSays) {
    const std::vector<RealImage> images = real_images();
    SKIP_WITHOUT_REAL_IMAGES(images);
    const std::map<std::string, std::string> expected = readme_rows("### Where the INT 13h patches match");
    std::ostringstream table;
    for (const RealImage& image : images) {
        const PatchSurvey survey = survey_own_patches(image_loaded(image.path).module);
        const std::string row = row_of(survey);
        table << "| `" << image.file << "` | " << row << " |\n";
        const auto found = expected.find(image.file);
        // A missing README row fails like a differing one, and the message gives the row as it was
        // found.
        EXPECT_TRUE(found != expected.end() && found->second == row) << image.file << ": " << row;
    }
    // Every image has a row here, even one where nothing matches ("- | - | -"), so the counts
    // differ when the README lists an image that is not among the real ones.
    EXPECT_EQ(expected.size(), images.size()) << "the table as found:\n" << table.str();
}

}  // namespace
