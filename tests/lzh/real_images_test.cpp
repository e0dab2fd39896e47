// Our codec and rk.com on the real BIOS images of ../shared/roms, with
// lhasa as the independent decoder. Skipped when the folder is absent.

#include <gtest/gtest.h>

#include <filesystem>

#include "base/working_folder.hpp"
#include "tests/support/lhasa_oracle.hpp"
#include "tests/support/program_run.hpp"
#include "tests/support/real_images.hpp"
#include "tests/support/sha256.hpp"
#include "lzh/lh5_decoder.hpp"
#include "lzh/lh5_encoder.hpp"
#include "lzh/lzh_member.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

// The extraction command line's words, as korvane passes them to rk.com.
const std::string tool(extraction_tool);
const std::string keys(extraction_keys);

struct SystemMember {
    lzh::MemberHeader header;
    std::string packed;
    std::string module;
};

SystemMember system_member(const std::string& image, const RealImage& real) {
    SystemMember member;
    lzh::ParsedMember parsed = lzh::parse_member(image, real.module_header_offset);
    EXPECT_EQ(parsed.fault, "");
    member.header = parsed.header;
    member.packed = image.substr(lzh::data_offset(parsed.header), lzh::data_size(parsed.header));
    lzh::DecodedMember decoded = lzh::decode_member(image, parsed.header, 1 << 20);
    EXPECT_EQ(decoded.fault, "");
    member.module = decoded.data;
    return member;
}

TEST(RealImages, OurDecoderAgreesWithLhasaAndTheManifest) {
    const std::vector<RealImage> images = real_images();
    SKIP_WITHOUT_REAL_IMAGES(images);
    for (const RealImage& real : images) {
        SCOPED_TRACE(real.file);
        const std::string image = load_bytes(real.path);
        SystemMember member = system_member(image, real);
        EXPECT_EQ(member.module.size(), real.module_size);
        EXPECT_EQ(sha256_hex(member.module), real.module_sha256);
        std::optional<std::string> theirs = lhasa_decode(member.packed, "-lh5-", member.header.original_size);
        ASSERT_TRUE(theirs.has_value());
        EXPECT_TRUE(*theirs == member.module);
    }
}

// jlha's -lh5- total for the 48 system modules (bench/encoder_vs_jlha,
// Debian's jlha-utils 0.1.6); ours is to stay within 0.99 of it.
constexpr std::size_t jlha_total_of_48 = 3730809;

TEST(RealImages, OurEncodingIsReadBackAndNoLargerThanTheVendors) {
    const std::vector<RealImage> images = real_images();
    SKIP_WITHOUT_REAL_IMAGES(images);
    std::size_t total = 0;
    for (const RealImage& real : images) {
        SCOPED_TRACE(real.file);
        SystemMember member = system_member(load_bytes(real.path), real);
        const std::string packed = lzh::encode_lh5(member.module);
        total += packed.size();
        EXPECT_LE(packed.size(), member.packed.size());
        lzh::Lh5Decoded ours = lzh::decode_lh5(packed, member.module.size());
        EXPECT_EQ(ours.fault, "");
        EXPECT_TRUE(ours.data == member.module);
        std::optional<std::string> theirs = lhasa_decode(packed, "-lh5-", member.module.size());
        ASSERT_TRUE(theirs.has_value());
        EXPECT_TRUE(*theirs == member.module);
    }
    // (Only for the set jlha was measured on.)
    if (images.size() == 48) {
        EXPECT_LE(total * 100, jlha_total_of_48 * 99) << total << " bytes in all";
    }
}

TEST(RealImages, DemonstrationBlocksOccurInNoRealModule) {
    const std::vector<RealImage> images = real_images();
    SKIP_WITHOUT_REAL_IMAGES(images);
    const std::string data = KORVANE_DEMO_BLOCKS;
    std::vector<std::string> blocks;
    for (const char* name : {"block1.bin", "block3.bin", "block5.bin"}) {
        blocks.push_back(load_bytes(data + "/" + name));
        ASSERT_FALSE(blocks.back().empty()) << name;
    }
    for (const RealImage& real : images) {
        const std::string module = system_member(load_bytes(real.path), real).module;
        for (std::size_t b = 0; b < blocks.size(); ++b)
            EXPECT_EQ(module.find(blocks[b]), std::string::npos) << real.file << " holds search block " << 2 * b + 1;
    }
}

// rk.com on every image: the module the manifest names, joined with its
// second part where the image splits it.
TEST(RealImages, RkLeavesEachSystemModule) {
    const std::vector<RealImage> images = real_images();
    SKIP_WITHOUT_REAL_IMAGES(images);
    TempFolder folder;
    for (const RealImage& real : images) {
        SCOPED_TRACE(real.file);
        ProgramRun run = run_program(KORVANE_RK_PROGRAM, {tool, real.path, keys});
        EXPECT_EQ(run.exit_code, 0) << run.error_output;
        const std::string module = read_file("original.tmp");
        EXPECT_EQ(module.size(), 0x20000u);
        EXPECT_EQ(sha256_hex(module.substr(0, real.module_size)), real.module_sha256);
    }
}

}  // namespace
