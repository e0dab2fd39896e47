// readd on every real image, side by side: the module unchanged (rebuilt
// in memory, since the program refuses it), a byte changed in its lower
// half and a byte changed inside M2's range, each extracted with rk.com,
// rebuilt and read back with our decoder, rk.com and lhasa.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <mutex>

#include "base/working_folder.hpp"
#include "tests/support/folder_run.hpp"
#include "tests/support/in_parallel.hpp"
#include "tests/support/real_images.hpp"
#include "tests/support/rebuild_check.hpp"
#include "bios_image/image_chain.hpp"
#include "bios_image/image_layout.hpp"
#include "bios_image/image_sums.hpp"
#include "programs/readd/image_rebuild.hpp"

namespace fs = std::filesystem;

namespace {

const std::string readd_program = KORVANE_READD_PROGRAM;
const std::string rk_program = KORVANE_RK_PROGRAM;
const fs::path roms = KORVANE_ROMS_FOLDER;

std::vector<fs::path> real_image_paths() {
    std::vector<fs::path> paths;
    for (const RealImage& image : real_images()) paths.push_back(image.path);
    return paths;
}

// The extraction command line's words, as korvane passes them to rk.com.
const std::string tool(extraction_tool);
const std::string keys(extraction_keys);

std::string extract(const fs::path& folder, const fs::path& image, std::vector<std::string>& faults) {
    fs::create_directories(folder);
    FolderRun run = run_in_folder(folder, rk_program, {tool, image.string(), keys});
    if (run.exit_code != 0) faults.push_back("rk.com: " + run.err);
    return read_bytes(folder / std::string(module_file_name));
}

struct Edit {
    const char* name;
    std::size_t at;  // npos: unchanged
};

constexpr std::size_t none = std::string::npos;
constexpr Edit edits[] = {{"unchanged", none}, {"lower half", 0x7777}, {"inside M2", 0x1F123}};

const std::string unchanged_refusal =
    "readd: original.tmp is the image's own module, unchanged: korvane fixed nothing, so there is nothing to put back\n";

// The unchanged module goes through the rebuild itself, since the program
// refuses it (checked too); the changed ones through the program.
std::string rebuilt_unchanged(const std::string& image, const std::string& module, const std::string& what,
                              std::vector<std::string>& faults) {
    const ImageChain chain = walk_chain(image);
    const DecodedModule original = decode_system_module(image, chain);
    if (chain.refusal || original.refusal) {
        faults.push_back(what + "not walked or decoded");
        return {};
    }
    const ImageRebuild rebuilt = rebuild_image(image, chain, original, module);
    if (rebuilt.refusal) faults.push_back(what + "rebuild: " + rebuilt.refusal->why);
    return rebuilt.image;
}

// All three rebuilds of one image; the faults, each naming image and case.
std::vector<std::string> image_faults(const fs::path& image, const fs::path& work) {
    std::vector<std::string> faults;
    const std::string name = image.filename().string();
    const std::string original_image = read_bytes(image);
    const std::string module = extract(work / "extract", image, faults);
    if (module.size() != module_size) return {name + ": module of " + std::to_string(module.size()) + " bytes"};

    for (const Edit& edit : edits) {
        const std::string what = name + " (" + edit.name + "): ";
        const fs::path folder = work / edit.name;
        fs::create_directories(folder);
        std::string patched = module;
        if (edit.at != none) patched[edit.at] = static_cast<char>(patched[edit.at] ^ 0x01);
        write_bytes(folder / "original.tmp", patched);
        FolderRun run = run_in_folder(folder, readd_program, {image.string(), "new.bin"});

        std::string expected = patched;
        const bool balance = edit.at != none && edit.at >= m2_from && m2_holds(module);
        if (balance) expected[m2_balance] = static_cast<char>(expected[m2_balance] - (patched[edit.at] - module[edit.at]));
        if (edit.at == none) {
            if (run.exit_code != 1 || run.out != "" || run.err != unchanged_refusal || fs::exists(folder / "new.bin"))
                faults.push_back(what + "the program does not refuse it: " + run.err);
            write_bytes(folder / "new.bin", rebuilt_unchanged(original_image, patched, what, faults));
        } else if (run.exit_code != 0) {
            faults.push_back(what + "readd: " + run.err);
            continue;
        } else if ((run.out.find("balancing: module byte 1FFEEh") != std::string::npos) != balance) {
            faults.push_back(what + "balancing not as expected: " + run.out);
        }
        const std::string rebuilt = read_bytes(folder / "new.bin");
        for (const std::string& fault : rebuild_faults(original_image, rebuilt, expected)) faults.push_back(what + fault);
        if (extract(folder / "again", folder / "new.bin", faults) != expected)
            faults.push_back(what + "rk.com does not extract the expected module from the new image");
    }
    return faults;
}

TEST(ReaddRealImages, EveryImageRebuildsUnchangedAndWithAChangedByte) {
    const std::vector<fs::path> images = real_image_paths();
    if (images.empty()) GTEST_SKIP() << "no real images at " << roms;
    ScratchFolder scratch;
    std::vector<std::string> faults;
    std::mutex lock;
    for_each_in_parallel(images.size(), [&](std::size_t i) {
        std::vector<std::string> found = image_faults(images[i], scratch.path / std::to_string(i));
        std::lock_guard<std::mutex> hold(lock);
        faults.insert(faults.end(), found.begin(), found.end());
    });
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    std::cout << images.size() << " images, " << images.size() * std::size(edits) << " rebuilds, " << faults.size()
              << " faults\n";
}

// A real image refuses a real module that is not its own, and a cut image.
TEST(ReaddRealImages, RefusesAnotherImagesModuleAndACutImage) {
    const fs::path own = roms / "6dxp__6DXP_11.BIN", other = roms / "bx6__BX6_JL.BIN";
    if (!fs::exists(own) || !fs::exists(other)) GTEST_SKIP() << "no real images at " << roms;
    ScratchFolder scratch;
    std::vector<std::string> faults;
    extract(scratch.path, other, faults);
    ASSERT_TRUE(faults.empty()) << faults.front();
    FolderRun run = run_in_folder(scratch.path, readd_program, {own.string(), "new.bin"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("not this image's module"), std::string::npos) << run.err;

    extract(scratch.path, own, faults);
    write_bytes(scratch.path / "cut.bin", read_bytes(own).substr(0, 0x10000));
    run = run_in_folder(scratch.path, readd_program, {"cut.bin", "new.bin"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(scratch.path / "new.bin"));
}

}  // namespace
