// Writes the images and modules the saved-report cases of rk.com and readd
// run on, all made by the test helpers: fixture images laid out and summed
// as real ones are (the usual layout, a split module, a chain without the
// last 0x00), a split-module image off the rules, a one-member image without
// end blocks, and modules patched in the ways the cases need.
//
//   make_report_inputs FOLDER

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/support/fixture_image.hpp"
#include "tests/support/folder_run.hpp"
#include "tests/support/synthetic_image.hpp"
#include "bios_image/image_chain.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_report_inputs FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    const FixtureImage fixture = fixture_image(1);
    write_bytes(folder / "fixture.rom", fixture.image);
    write_bytes(folder / "fixture.mod", fixture.module);
    write_bytes(folder / "fixture-m2.mod", changed(fixture.module, 0x1F000, 3));  // balanced at 1FFEEh
    write_bytes(folder / "fixture-m1.mod", changed(fixture.module, 0x12340, 2));  // balanced at 1FFFFh
    write_bytes(folder / "fixture-code.mod", changed(fixture.module, 0x2F39, 8));  // below M1: no balancing
    std::string touched = changed(fixture.module, 0x1F000, 1);
    touched[0x1FFEE] = static_cast<char>(touched[0x1FFEE] + 1);
    write_bytes(folder / "fixture-touched.mod", touched);
    write_bytes(folder / "fixture-many.mod", changed(fixture.module, 0x100, 600));
    write_bytes(folder / "other.mod", fixture_image(2).module);
    write_bytes(folder / "fixture-cut.rom", fixture.image.substr(0, 0x1A000));
    write_bytes(folder / "fixture-cut-member.rom", fixture.image.substr(0, 0x8000));
    write_bytes(folder / "fixture-half.mod", fixture.module.substr(0, 0x10000));
    std::string damaged = fixture.image;
    damaged[1] = static_cast<char>(damaged[1] ^ 0x40);  // the system member's header sum
    write_bytes(folder / "fixture-damaged.rom", damaged);

    const FixtureImage tight = fixture_image(1, 64);
    write_bytes(folder / "tight.rom", tight.image);
    write_bytes(folder / "tight-grown.mod", changed(tight.module, 0x2000, 400));

    // The rarer layouts: a module split over two members, and a chain whose
    // last member runs into the fill without its 0x00.
    const FixtureImage split_fixture = fixture_image(4, FixtureShape{.split_at = 0xC000});
    write_bytes(folder / "fixture-split.rom", split_fixture.image);
    write_bytes(folder / "fixture-split-m2.mod", changed(split_fixture.module, 0x1F000, 3));   // balanced in the second part
    write_bytes(folder / "fixture-split-code.mod", changed(split_fixture.module, 0x2F39, 8));  // the main part only
    std::string open_before_jump = split_fixture.image;  // off the rules: a member without 0x00 before a jump
    open_before_jump[lzh::member_end(walk_chain(open_before_jump).members[1])] = '\xFF';
    write_bytes(folder / "fixture-split-open-before-jump.rom", open_before_jump);
    const FixtureImage open_end = fixture_image(5, FixtureShape{.zero_after_last = false});
    write_bytes(folder / "fixture-open-end.rom", open_end.image);
    write_bytes(folder / "fixture-open-end-m1.mod", changed(open_end.module, 0x12340, 2));

    const SyntheticImage split = split_module_image(7);
    write_bytes(folder / "split.rom", split.image);
    write_bytes(folder / "split.mod", split.module);
    write_bytes(folder / "split-code.mod", changed(split.module, 0x1000, 4));

    const SyntheticImage one = one_member_image(3);
    write_bytes(folder / "one.rom", one.image);
    write_bytes(folder / "one.mod", one.module);
    write_bytes(folder / "one-code.mod", changed(one.module, 0x800, 5));

    std::string no_system = member_of(one.module, 0x4100, 0, "-lh5-");
    no_system += std::string(2, '\0');
    no_system.resize(0x20000, '\xFF');
    write_bytes(folder / "no-system.rom", no_system);
    return 0;
}
