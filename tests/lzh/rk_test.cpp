// rk.com run as the extraction runs it, in a real temporary folder: it
// leaves the system module as original.tmp, or one line on stderr, exit
// code 1 and no original.tmp.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>

#include "base/working_folder.hpp"
#include "base/little_endian.hpp"
#include "tests/support/program_run.hpp"
#include "tests/support/synthetic_image.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

// The extraction command line's words, as korvane passes them to rk.com.
const std::string tool(extraction_tool);
const std::string keys(extraction_keys);
const std::string usage = std::string(extraction_program) + " " + tool + " IMAGE " + keys;

const std::string rk = KORVANE_RK_PROGRAM;
const std::string stale = "module of an earlier image";

std::set<std::string> names_here() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.insert(entry.path().filename().string());
    return names;
}

class RkRun : public testing::Test {
protected:
    ProgramRun extract(const std::vector<std::string>& image_words) {
        std::vector<std::string> words{tool};
        words.insert(words.end(), image_words.begin(), image_words.end());
        words.push_back(keys);
        return run_program(rk, words);
    }

    // A failed run: one line naming the file and the fault, exit code 1, no
    // original.tmp (the stale one removed) and nothing else left behind.
    void expect_refused(const ProgramRun& run, const std::string& file, const std::string& fault) {
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.error_output.find(file), std::string::npos) << run.error_output;
        EXPECT_NE(run.error_output.find(fault), std::string::npos) << run.error_output;
        EXPECT_EQ(std::count(run.error_output.begin(), run.error_output.end(), '\n'), 1) << run.error_output;
        EXPECT_TRUE(names_here().empty());
    }

    TempFolder folder;
};

TEST_F(RkRun, DecodesTheSystemModuleOfAnImage) {
    SyntheticImage made = one_member_image(21);
    write_file("bios.rom", made.image);
    write_file("original.tmp", stale);
    ProgramRun run = extract({"bios.rom"});
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_EQ(run.error_output, "");
    EXPECT_TRUE(read_file("original.tmp") == made.module);
    EXPECT_EQ(names_here(), (std::set<std::string>{"bios.rom", "original.tmp"}));
}

TEST_F(RkRun, JoinsASplitModule) {
    SyntheticImage made = split_module_image(22);
    write_file("split.rom", made.image);
    ProgramRun run = extract({"split.rom"});
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_EQ(read_file("original.tmp").size(), 0x20000u);
    EXPECT_TRUE(read_file("original.tmp") == made.module);
}

TEST_F(RkRun, JoinsTheWordsOfAPathWithSpaces) {
    SyntheticImage made = one_member_image(23);
    std::filesystem::create_directory("my bios");
    write_file("my bios/new image.rom", made.image);
    ProgramRun run = extract({"my", "bios/new", "image.rom"});
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_TRUE(read_file("original.tmp") == made.module);
}

TEST_F(RkRun, CopiesAnAlreadyExtractedModule) {
    // A module may hold "-lh5-" anywhere, even where a header would stand.
    std::string module = one_member_image(24).module;
    module.replace(2, 5, "-lh5-");
    module.replace(0x1000, 5, "-lh5-");
    write_file("module.bin", module);
    ProgramRun run = extract({"module.bin"});
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_TRUE(read_file("original.tmp") == module);

    // original.tmp named as the image: left as it is.
    run = extract({"original.tmp"});
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_TRUE(read_file("original.tmp") == module);
}

struct Fault {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* message;
};

class RkFault : public testing::TestWithParam<Fault> {
protected:
    TempFolder folder;
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

// Encoding takes a moment: one good image serves every case.
const std::string& good_image() {
    static const std::string image = one_member_image(25).image;
    return image;
}

std::size_t data_start(const std::string& image) { return static_cast<unsigned char>(image[0]) + 2u; }

TEST_P(RkFault, RefusesWithOneLineAndNoOriginal) {
    std::string image = good_image();
    GetParam().damage(image);
    write_file("bad.rom", image);
    write_file("original.tmp", stale);
    std::vector<std::string> words{tool, "bad.rom", keys};
    ProgramRun run = run_program(rk, words);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.error_output.rfind("rk.com: bad.rom: ", 0), 0u) << run.error_output;
    EXPECT_NE(run.error_output.find(GetParam().message), std::string::npos) << run.error_output;
    EXPECT_EQ(std::count(run.error_output.begin(), run.error_output.end(), '\n'), 1) << run.error_output;
    EXPECT_EQ(names_here(), std::set<std::string>{"bad.rom"});
}

INSTANTIATE_TEST_SUITE_P(
    Images, RkFault,
    testing::Values(
        Fault{"truncated", [](std::string& m) { m.resize(data_start(m) + 5000); }, "truncated"},
        Fault{"cut_in_header", [](std::string& m) { m.resize(30); }, "member header runs past the end"},
        Fault{"header_sum", [](std::string& m) { m[1] = static_cast<char>(m[1] ^ 0x40); }, "header sum is wrong"},
        Fault{"damaged_data",
              [](std::string& m) {
                  for (std::size_t at = data_start(m) + 3000; at < data_start(m) + 3100; ++at) m[at] = '\x55';
              },
              "compressed data is damaged"},
        Fault{"crc_mismatch",
              [](std::string& m) {
                  m[22 + 12] = static_cast<char>(m[22 + 12] ^ 1);
                  fix_header_sum(m, 0);
              },
              "CRC-16 of the decoded data does not match"},
        Fault{"no_system_module",
              [](std::string& m) {
                  m[18] = 0x41;
                  fix_header_sum(m, 0);
              },
              "no system BIOS member"},
        Fault{"packed_size_beyond_file",
              [](std::string& m) {
                  write_le(m, 7, 0x30000, 4);
                  fix_header_sum(m, 0);
              },
              "packed size runs past the end of the file"},
        Fault{"original_above_1mib",
              [](std::string& m) {
                  write_le(m, 11, 0x100001, 4);
                  fix_header_sum(m, 0);
              },
              "above the limit of 1048576 bytes"},
        Fault{"other_method",
              [](std::string& m) {
                  m[5] = '6';
                  fix_header_sum(m, 0);
              },
              "method -lh6- is not supported"},
        Fault{"large_file_without_member",
              [](std::string& m) {
                  m.assign(0x100001, '\x90');
              },
              "no LZH member, and larger than 1 MiB"}),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

TEST_F(RkRun, TwoAtOnceInOneFolderBothLeaveTheModule) {
    SyntheticImage made = one_member_image(26);
    write_file("bios.rom", made.image);
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::string call = "'" + rk + "' " + tool + " bios.rom '" + keys + "'";
        std::system((call + " & " + call + " & wait").c_str());
        EXPECT_TRUE(read_file("original.tmp") == made.module) << attempt;
        EXPECT_EQ(names_here(), (std::set<std::string>{"bios.rom", "original.tmp"})) << attempt;
    }
}

TEST_F(RkRun, RefusesAMissingFileAndAWrongCommandLine) {
    write_file("original.tmp", stale);
    expect_refused(extract({"missing.rom"}), "missing.rom", "cannot be read");
    write_file("original.tmp", stale);
    expect_refused(run_program(rk, {tool, "bios.rom"}), "usage", usage);
    write_file("original.tmp", stale);
    expect_refused(run_program(rk, {tool, keys}), "no image file named", usage);
}

}  // namespace
