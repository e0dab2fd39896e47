// sample.rom, packed at build time for the shipped example: laid out as a
// real image, read back by lhasa, and rk.com leaves sample.bin from it.

#include <gtest/gtest.h>

#include "base/working_folder.hpp"
#include "tests/support/lhasa_oracle.hpp"
#include "tests/support/program_run.hpp"
#include "tests/support/real_images.hpp"
#include "lzh/lzh_member.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

// The extraction command line's words, as korvane passes them to rk.com.
const std::string tool(extraction_tool);
const std::string keys(extraction_keys);

TEST(SampleRom, IsAOneMemberImageOfTheSampleModule) {
    const std::string module = load_bytes(KORVANE_SAMPLE_MODULE);
    const std::string rom = load_bytes(KORVANE_SAMPLE_ROM);
    ASSERT_EQ(module.size(), 0x20000u);
    EXPECT_EQ(rom.size() % 0x10000, 0u);
    EXPECT_GE(rom.size(), 0x20000u);

    lzh::ParsedMember parsed = lzh::parse_member(rom, 0);
    ASSERT_EQ(parsed.fault, "");
    EXPECT_EQ(parsed.header.load_segment, 0x5000);
    EXPECT_EQ(parsed.header.load_offset, 0);
    EXPECT_EQ(parsed.header.attribute, 0x20);
    EXPECT_EQ(parsed.header.os_id, 0x20);
    EXPECT_EQ(parsed.header.extended_size, 0u);
    const std::size_t end = lzh::member_end(parsed.header);
    unsigned sum = 0;
    for (std::size_t i = 0; i < end; ++i) sum += static_cast<unsigned char>(rom[i]);
    EXPECT_EQ(rom[end], '\0');
    EXPECT_EQ(static_cast<unsigned char>(rom[end + 1]), sum & 0xFF);
    EXPECT_EQ(rom.find_first_not_of('\xFF', end + 2), std::string::npos);

    std::vector<LhasaEntry> entries = lhasa_read_archive(rom);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].data == module);
}

TEST(SampleRom, RkLeavesTheSampleModule) {
    TempFolder folder;
    ProgramRun run = run_program(KORVANE_RK_PROGRAM, {tool, KORVANE_SAMPLE_ROM, keys});
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_TRUE(read_file("original.tmp") == load_bytes(KORVANE_SAMPLE_MODULE));
}

}  // namespace
