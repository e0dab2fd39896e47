// A whole korvane run on a real image: rk.com beside korvane extracts the
// module, and the identification block shows the image's own fields.

#include <gtest/gtest.h>

#include <filesystem>

#include "base/working_folder.hpp"
#include "korvane/stages/identification.hpp"
#include "tests/support/program_run.hpp"
#include "tests/support/real_images.hpp"
#include "tests/support/sha256.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

TEST(KorvaneOnARealImage, ShowsTheRealIdentificationFields) {
    const std::vector<RealImage> images = real_images();
    SKIP_WITHOUT_REAL_IMAGES(images);
    // A split module: the fields lie in the first part, the second must be joined on.
    const RealImage* real = &images.front();
    for (const RealImage& candidate : images)
        if (candidate.file == "ambx133__mkbx2vg2.bin") real = &candidate;

    TempFolder folder;
    const std::string data = KORVANE_DEMO_BLOCKS;
    for (int n = 1; n <= 6; ++n) {
        const std::string name = "block" + std::to_string(n) + ".bin";
        std::filesystem::copy_file(data + "/" + name, name);
    }
    ProgramRun run = run_program(KORVANE_PROGRAM, {real->path});
    EXPECT_EQ(run.exit_code, 0) << run.error_output;

    // original.tmp is this image's module (the made-up blocks patch no real one),
    // so the block must show the fields at their places in it.
    const std::string module = read_file(std::string(module_file_name));
    ASSERT_EQ(module.size(), 0x20000u);
    EXPECT_EQ(sha256_hex(module.substr(0, real->module_size)), real->module_sha256);
    const std::string log = read_file(std::string(run_log_name));
    std::string expected = "Performing checks and fixes for " + real->file + "\r\n\r\n";
    for (const IdentificationField& field : IdentificationFields)
        expected += std::string(field.line_start) +
                    module.substr(static_cast<std::size_t>(field.position - 1), field.length) + "\r\n";
    expected += "\r\n";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    const IdentificationField& bios_string = IdentificationFields.front();
    EXPECT_NE(module.substr(static_cast<std::size_t>(bios_string.position - 1), bios_string.length),
              std::string(bios_string.length, '\0'));
}

}  // namespace
