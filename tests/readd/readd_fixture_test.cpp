// readd on images we make ourselves, laid out as real ones (the usual
// layout and the rarer ones real images show): the rebuilds and every
// refusal, without the real images.
#include <gtest/gtest.h>

#include <functional>

#include "base/working_folder.hpp"
#include "tests/support/fixture_image.hpp"
#include "tests/support/folder_run.hpp"
#include "tests/support/rebuild_check.hpp"
#include "base/hex_digits.hpp"
#include "bios_image/image_chain.hpp"
#include "bios_image/image_layout.hpp"
#include "bios_image/image_sums.hpp"
#include "programs/readd/image_rebuild.hpp"

namespace fs = std::filesystem;

namespace {

const std::string readd_program = KORVANE_READD_PROGRAM;
const std::string rk_program = KORVANE_RK_PROGRAM;

// Each test gets a folder of its own with a rebuildable image and a patched original.tmp in it. A
// test that wants another layout replaces the fixture and writes both again.
struct ReaddFolder : ::testing::Test {
    ScratchFolder scratch;
    FixtureImage fixture = fixture_image(1);
    // Uses scratch.path, so it must stay declared after scratch. The mixed-case ending shows
    // whether the output's name, 6BX-fixed.F2a, keeps it unchanged.
    fs::path image_path = scratch.path / "6BX.F2a";

    // As korvane leaves it: the image's module with a fix in it.
    void SetUp() override {
        write_bytes(image_path, fixture.image);
        std::string patched = fixture.module;
        // XOR with a value other than zero always changes the byte, so the module surely differs
        // from the image's own, which readd would refuse.
        patched[0x4321] = static_cast<char>(patched[0x4321] ^ 0x5A);
        write_bytes(scratch.path / "original.tmp", patched);
    }
    // The program runs inside the scratch folder, so relative arguments, the default output and
    // original.tmp are all looked up there.
    FolderRun readd(const std::vector<std::string>& arguments) { return run_in_folder(scratch.path, readd_program, arguments); }
    std::vector<std::string> files() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(scratch.path)) names.push_back(entry.path().filename().string());
        // A directory iterator gives no fixed order; sorting lets the tests compare against a
        // written list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The layouts readd keeps: the usual one, a chain whose last member runs
// straight into the fill without its 0x00, and split modules (the
// balancing bytes in the second part, or M2's in the main part).
struct Layout {
    const char* name;
    FixtureShape shape;
};

// A split at C000h puts both balancing bytes, 1FFEEh and 1FFFFh, into the second part. One at
// 1FFF0h leaves that part 16 bytes, which hold 1FFFFh, while 1FFEEh stays in the main part.
const Layout layouts[] = {
    {"Usual", {}},
    {"NoZeroAfterLast", {.zero_after_last = false}},
    {"SplitAtC000h", {.split_at = 0xC000}},
    {"SplitAt1FFF0h", {.split_at = 0x1FFF0}},
    {"SplitNoZeroAfterLast", {.zero_after_last = false, .split_at = 0xC000}},
};

struct ModuleEdit {
    const char* name;
    std::size_t at;             // module byte changed (xor 0x5A)
    // Found in two ways by the test: as an offset in readd's report and as the one further byte
    // that may differ in the module.
    std::size_t balanced_at;    // where readd must balance; npos: nowhere
};

constexpr std::size_t none = std::string::npos;

// The cases sit on the edges: 1E000h is the first byte balanced at 1FFEEh, and 1FFEDh is the last
// one before that balancing byte. A change at 12345h goes to 1FFFFh instead, and one at 4321h
// needs nothing.
const ModuleEdit edits[] = {
    {"LowerHalf", 0x4321, none},
    {"InsideM2", 0x1F234, 0x1FFEE},
    {"InsideM1BelowM2", 0x12345, 0x1FFFF},
    {"M2FirstByte", 0x1E000, 0x1FFEE},
    {"NextToM2sBalancingByte", 0x1FFED, 0x1FFEE},
};

// Both overloads are for GoogleTest, which otherwise prints the parameters as raw bytes when a
// test fails.
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }
void PrintTo(const ModuleEdit& edit, std::ostream* out) { *out << edit.name; }

// The fixture has the layout it is named after.
void expect_layout(const FixtureImage& fixture, const FixtureShape& shape) {
    const ImageChain chain = walk_chain(fixture.image);
    ASSERT_FALSE(chain.refusal) << chain.refusal->why;
    // The last closing byte tells the layouts apart: 0x00 where the chain is ended by one, 0xFF
    // where the fill follows directly.
    EXPECT_EQ(chain.closing.back(), shape.zero_after_last ? '\0' : '\xFF');
    EXPECT_EQ(chain.system_tail != no_member, shape.split_at != 0);
    const ImageSums sums = image_sums(fixture.image, chain.blocks);
    EXPECT_TRUE(sums.c2_new && sums.c3 && sums.c7_from_d);
    // The sums must hold before the patch, or taking back the patch's difference would not make
    // them hold afterwards.
    EXPECT_TRUE(m1_holds(fixture.module) && m2_holds(fixture.module));
}

// ReaddFolder is already a test class, so the parameter comes in through WithParamInterface. Five
// layouts with five edits make 25 tests.
class Rebuild : public ReaddFolder, public ::testing::WithParamInterface<std::tuple<Layout, ModuleEdit>> {};

TEST_P(Rebuild, DecodesToThePatchedModuleAndKeepsEveryRule) {
    const auto& [layout, edit] = GetParam();
    fixture = fixture_image(1, layout.shape);
    expect_layout(fixture, layout.shape);
    // SetUp has already written the default image and module; both are overwritten here to match
    // the layout under test.
    write_bytes(image_path, fixture.image);
    std::string patched = fixture.module;
    patched[edit.at] = static_cast<char>(patched[edit.at] ^ 0x5A);
    write_bytes(scratch.path / "original.tmp", patched);

    FolderRun run = readd({"6BX.F2a"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string rebuilt = read_bytes(scratch.path / "6BX-fixed.F2a");
    EXPECT_EQ(read_bytes(image_path), fixture.image) << "IMAGE was written";
    // The full list also shows that no temporary file was left behind. In sorted order '-' comes
    // before '.', so the new image is first.
    EXPECT_EQ(files(), (std::vector<std::string>{"6BX-fixed.F2a", "6BX.F2a", "original.tmp"}));

    // The expected module: the patch, with its sum difference taken back at the balancing byte.
    std::string expected = patched;
    if (edit.balanced_at != none) {
        // The sum stays the same modulo 256. If the patched byte went from 10h to 4Ah, 3Ah is
        // subtracted at the balancing byte, so 05h there becomes CBh.
        expected[edit.balanced_at] = static_cast<char>(expected[edit.balanced_at] - (patched[edit.at] - fixture.module[edit.at]));
        EXPECT_NE(run.out.find("balancing: module byte " + hex_offset(edit.balanced_at)), std::string::npos) << run.out;
    } else {
        EXPECT_NE(run.out.find("balancing: none needed"), std::string::npos) << run.out;
    }
    // Checks the test's own expectation first, so that a wrong expected module is not blamed on
    // readd.
    EXPECT_TRUE(m1_holds(expected) && m2_holds(expected));
    for (const std::string& fault : rebuild_faults(fixture.image, rebuilt, expected)) ADD_FAILURE() << fault;
    // The line about a second part must appear for a split module and must be absent for a whole
    // one.
    EXPECT_EQ(run.out.find("its second part: packed") != std::string::npos, layout.shape.split_at != 0) << run.out;
    EXPECT_NE(run.out.find("C1 at"), std::string::npos);
    EXPECT_NE(run.out.find("C3 at " + hex_offset(fixture.c3)), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("C7 at " + hex_offset(fixture.c3 + 1)), std::string::npos) << run.out;

    // rk.com reads the new image back as well.
    fs::create_directory(scratch.path / "again");
    // rk.com leaves original.tmp in the folder it runs in, so it gets a folder of its own and the
    // patched module next to the image is not overwritten.
    FolderRun rk = run_in_folder(scratch.path / "again", rk_program, {std::string(extraction_tool), "../6BX-fixed.F2a", std::string(extraction_keys)});
    EXPECT_EQ(rk.exit_code, 0) << rk.err;
    EXPECT_EQ(read_bytes(scratch.path / "again" / "original.tmp"), expected) << "rk.com extracts another module";
}

INSTANTIATE_TEST_SUITE_P(Edits, Rebuild, ::testing::Combine(::testing::ValuesIn(layouts), ::testing::ValuesIn(edits)),
                         [](const auto& info) {
                             // Gives names such as Usual_LowerHalf, unique because each pair of
                             // layout and edit occurs once.
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The module unchanged: the rebuild itself packs it again and lays out the
// same chain, but the program will not write an image that fixes nothing.
class Unchanged : public ReaddFolder, public ::testing::WithParamInterface<Layout> {};

TEST_P(Unchanged, RebuildsInMemoryAndTheProgramRefuses) {
    fixture = fixture_image(1, GetParam().shape);
    const ImageChain chain = walk_chain(fixture.image);
    const DecodedModule original = decode_system_module(fixture.image, chain);
    ASSERT_FALSE(chain.refusal || original.refusal);
    // The library call has no objection to an unchanged module; the refusal expected below is the
    // program's.
    const ImageRebuild rebuilt = rebuild_image(fixture.image, chain, original, fixture.module);
    ASSERT_FALSE(rebuilt.refusal) << rebuilt.refusal->why;
    EXPECT_TRUE(rebuilt.balanced.empty());
    // The result is judged by the rules and not compared with the old image, as packing again need
    // not give the same bytes.
    for (const std::string& fault : rebuild_faults(fixture.image, rebuilt.image, fixture.module)) ADD_FAILURE() << fault;

    write_bytes(image_path, fixture.image);
    // Replaces the patched module from SetUp with the image's own, the one input the program must
    // turn down here.
    write_bytes(scratch.path / "original.tmp", fixture.module);
    FolderRun run = readd({"6BX.F2a"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "readd: original.tmp is the image's own module, unchanged: korvane fixed nothing, so there is "
                       "nothing to put back\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"6BX.F2a", "original.tmp"}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, Unchanged, ::testing::ValuesIn(layouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReaddFolder, HelpExplainsAndWritesNothing) {
    FolderRun run = readd({"--help"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.out.find("usage: readd IMAGE [OUTPUT]"), std::string::npos);
    EXPECT_EQ(files(), (std::vector<std::string>{"6BX.F2a", "original.tmp"}));
}

TEST_F(ReaddFolder, ExplicitOutputInAnotherFolder) {
    fs::create_directory(scratch.path / "out");
    FolderRun run = readd({"6BX.F2a", "out/new.bin"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Whatever the packed module's new length, the image keeps its size.
    EXPECT_EQ(fs::file_size(scratch.path / "out/new.bin"), fixture.image.size());
    // Exactly one entry: the output itself, with no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path / "out"), fs::directory_iterator{}), 1);
}

// Every refusal: exit code 1, one line on stderr, nothing on stdout, no
// new file, IMAGE as it was.
struct Refusal {
    const char* name;
    // Runs after SetUp, so it starts from a folder in which readd would succeed and spoils one
    // thing in it. Cases that are wrong by their arguments alone leave it empty.
    std::function<void(const fs::path& folder, const FixtureImage& fixture)> set_up;
    std::vector<std::string> arguments;
    // A part of the error line that is particular to this refusal, so that being refused for
    // another reason does not pass.
    const char* says;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

void put_module(const fs::path& folder, std::string module) { write_bytes(folder / "original.tmp", module); }

// The order of readd's checks matters to some cases: 600 changed bytes are refused for their
// number, while the 400 in NoLongerFits must get past that check to reach the one for room.
const Refusal refusals[] = {
    {"ModuleOfAnotherImage", [](auto& f, auto&) { put_module(f, fixture_image(2).module); }, {"6BX.F2a"}, "not this image's module"},
    {"ModuleOfAnotherLength", [](auto& f, auto& x) { put_module(f, x.module.substr(0, 0x10000)); }, {"6BX.F2a"}, "not this image's module"},
    {"TooManyBytesChanged", [](auto& f, auto& x) { put_module(f, changed(x.module, 0x100, 600)); }, {"6BX.F2a"}, "600 bytes"},
    {"BalancingByteTouched",
     [](auto& f, auto& x) {
         // This change has to be balanced at 1FFEEh, and the next line alters that very byte, so
         // readd can't use it for balancing.
         std::string m = changed(x.module, 0x1F000, 1);
         m[0x1FFEE] = static_cast<char>(m[0x1FFEE] + 1);
         put_module(f, m);
     },
     {"6BX.F2a"}, "balancing byte 1FFEEh"},
    {"NoModule", [](auto& f, auto&) { fs::remove(f / "original.tmp"); }, {"6BX.F2a"}, "missing"},
    {"NoImage", [](auto&, auto&) {}, {"none.bin"}, "missing"},
    {"TruncatedImage", [](auto& f, auto& x) { write_bytes(f / "6BX.F2a", x.image.substr(0, 0x1A000)); }, {"6BX.F2a"}, "truncated"},
    {"TruncatedInsideTheModule", [](auto& f, auto& x) { write_bytes(f / "6BX.F2a", x.image.substr(0, 0x10000)); }, {"6BX.F2a"}, "truncated"},
    {"NoZeroBeforeAJump",
     [](auto& f, auto&) {
         FixtureImage split = fixture_image(1, FixtureShape{.split_at = 0xC000});
         // Member 1 is the last one before the chain jumps to 20000h. Its closing 0x00 is what is
         // overwritten, so the chain seems to end although more of it follows.
         split.image[lzh::member_end(walk_chain(split.image).members[1])] = '\xFF';
         write_bytes(f / "6BX.F2a", split.image);
         put_module(f, changed(split.module, 0x100, 1));
     },
     {"6BX.F2a"}, ", though the chain goes on at 20000h"},
    {"NoZeroAfterTheSystemMember",
     [](auto& f, auto& x) {
         std::string image = x.image;
         // Here another member follows directly, so the byte overwritten is the one after the
         // system member and the message names that member.
         image[lzh::member_end(walk_chain(image).members[0])] = '\xFF';
         write_bytes(f / "6BX.F2a", image);
     },
     {"6BX.F2a"}, "no 0x00 after the member at 0h"},
    {"NoLongerFits",
     [](auto& f, auto&) {
         FixtureImage tight = fixture_image(1, 64);
         write_bytes(f / "6BX.F2a", tight.image);
         put_module(f, changed(tight.module, 0x2000, 400));
     },
     {"6BX.F2a"}, "does not fit"},
    {"OutputExists", [](auto& f, auto&) { write_bytes(f / "6BX-fixed.F2a", "mine"); }, {"6BX.F2a"}, "exists already"},
    {"OutputIsImage", [](auto&, auto&) {}, {"6BX.F2a", "6BX.F2a"}, "IMAGE itself"},
    {"OutputIsImageByAnotherPath", [](auto&, auto&) {}, {"6BX.F2a", "./sub/../6BX.F2a"}, "IMAGE itself"},
    {"OutputIsOriginalTmp", [](auto&, auto&) {}, {"6BX.F2a", "original.tmp"}, "exists already"},
    {"OutputBiosRom", [](auto&, auto&) {}, {"6BX.F2a", "BIOS.ROM"}, "BIOS.ROM"},
    {"OutputBiosRomAnyCase", [](auto& f, auto&) { fs::create_directory(f / "sub"); }, {"6BX.F2a", "sub/Bios.Rom"}, "BIOS.ROM"},
    {"NoArguments", [](auto&, auto&) {}, {}, "usage"},
    {"ThreeArguments", [](auto&, auto&) {}, {"6BX.F2a", "a.bin", "b.bin"}, "usage"},
    {"UnknownOption", [](auto&, auto&) {}, {"-x"}, "unknown option"},
};

class Refuses : public ReaddFolder, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refuses, WithOneLineAndNoFile) {
    const Refusal& refusal = GetParam();
    refusal.set_up(scratch.path, fixture);
    // Taken after set_up, which may have replaced or cut the image, so fixture.image would be the
    // wrong thing to compare with.
    const std::string image_before = read_bytes(image_path);
    const std::vector<std::string> files_before = files();

    FolderRun run = readd(refusal.arguments);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    // A match at position 0 means that the line begins with the program's name.
    EXPECT_EQ(run.err.rfind("readd: ", 0), 0u) << run.err;
    // With the prefix checked above, one newline means a single message and no second complaint
    // after it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(refusal.says), std::string::npos) << run.err;
    EXPECT_EQ(files(), files_before);
    EXPECT_EQ(read_bytes(image_path), image_before);
}

// The case's name ends up in the test's name, so each entry of the table needs its own, without
// spaces or signs.
INSTANTIATE_TEST_SUITE_P(Cases, Refuses, ::testing::ValuesIn(refusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
