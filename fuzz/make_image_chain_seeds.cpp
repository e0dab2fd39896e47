// Writes the seed inputs of the image_chain fuzz target: small images laid
// out as real ones are (members made with our encoder, the chain, jumps,
// a split module, a logo member, the end blocks with C2, C3 and C7), each
// in the target's sparse form, and cut and damaged variants of them.
//
//   make_image_chain_seeds FOLDER

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "base/byte_sum.hpp"
#include "base/little_endian.hpp"
#include "bios_image/image_layout.hpp"
#include "bios_image/image_sums.hpp"
#include "lzh/crc16.hpp"
#include "lzh/lh5_encoder.hpp"
#include "lzh/lzh_member.hpp"
#include "tests/support/folder_run.hpp"

namespace {

// Small modules keep the seeds short, so that mutations stay quick.
std::string module_of(std::size_t size, unsigned seed) {
    std::string module;
    std::uint32_t x = seed * 2654435761u + 1;
    while (module.size() < size) {
        x = x * 1664525u + 1013904223u;
        module += (x >> 28) < 6 ? std::string("Award ") : std::string(1, static_cast<char>(x >> 24));
    }
    module.resize(size);
    return module;
}

std::string member(const std::string& data, std::uint32_t address, const char* method = "-lh5-") {
    lzh::MemberHeader like;
    like.method = method;
    like.load_segment = static_cast<std::uint16_t>(address >> 4);
    like.load_offset = static_cast<std::uint16_t>(address & 0xF);
    like.attribute = 0x20;
    like.name = "seed.bin";
    like.os_id = 0x20;
    const std::string packed = std::string(method) == "-lh0-" ? data : lzh::encode_lh5(data);
    return lzh::build_member(like, static_cast<std::uint32_t>(data.size()), lzh::crc16(data), packed);
}

// Lays members out from `at`: 0x00 after each, C1 after the system member.
std::size_t lay(std::string& image, std::size_t at, const std::vector<std::string>& members, std::size_t system) {
    for (std::size_t m = 0; m < members.size(); ++m) {
        std::string laid = members[m] + '\0';
        if (m == system) laid += static_cast<char>(c1_value(members[m]));
        image.replace(at, laid.size(), laid);
        at += laid.size();
    }
    return at;
}

// The block before d (its word at d-4, d-1 zero, summing to zero), the
// decompression block's marker at d, then C3 and C7.
void end_blocks(std::string& image, std::size_t distance) {
    const std::size_t d = image.size() - distance, before = d - 0x1000;
    image.replace(before, 0x10, std::string(0x10, '\x11'));
    write_le(image, d - 4, static_cast<std::uint32_t>(before - (image.size() - 0x10000)), 2);
    image[d - 1] = '\0';
    image[d - 2] = static_cast<char>(image[d - 2] - sum8(image, before, d));
    const std::string marker = ByteString(marker_start) + "Award" + ByteString(marker_end);
    image.replace(d, marker.size(), marker);
    const EndBlocks blocks = find_end_blocks(image);
    image[blocks.c3_place] = static_cast<char>(c3_value(image, blocks));
    image[blocks.c3_place + 1] = static_cast<char>(c7_from_d_value(image, blocks));
}

// The target's sparse form: the size, then every run of bytes that are not 0xFF.
std::string sparse(const std::string& image) {
    std::string out(1, static_cast<char>(image.size() / 0x10000 - 1));
    std::size_t at = 0;
    while ((at = image.find_first_not_of('\xFF', at)) != std::string::npos) {
        at &= ~std::size_t{0xF};
        std::size_t end = at;
        while (end < image.size() && image.find_first_not_of('\xFF', end) < end + 32) end = image.find_first_not_of('\xFF', end) + 1;
        append_le(out, static_cast<std::uint32_t>(at / 16), 2);
        append_le(out, static_cast<std::uint32_t>(end - at), 2);
        out += image.substr(at, end - at);
        at = end;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_image_chain_seeds FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    std::vector<std::pair<std::string, std::string>> images;

    std::string one(0x20000, '\xFF');
    lay(one, 0, {member(module_of(60, 1), system_address)}, 0);
    images.push_back({"one_member", one});

    std::string chain(0x20000, '\xFF');
    lay(chain, 0, {member(module_of(80, 2), system_address), member(module_of(40, 3), 0x41000)}, 0);
    end_blocks(chain, 0x3000);
    images.push_back({"chain_end_blocks", chain});

    std::string jump(0x20000, '\xFF');
    lay(jump, 0, {member(module_of(70, 4), system_address)}, 0);
    lay(jump, 0x10000, {member(module_of(30, 5), 0x40000), member(module_of(30, 6), 0x41000)}, 99);
    end_blocks(jump, 0x5000);
    images.push_back({"jump_to_10000h", jump});

    std::string split(0x40000, '\xFF');
    const std::string main_part = module_of(90, 7);
    lay(split, 0, {member(module_of(20, 8), system_address + 90, "-lh0-"), member(module_of(25, 9), 0x40000)}, 99);
    lay(split, 0x20000, {member(main_part, system_address), member(module_of(30, 10), 0x41000)}, 0);
    lay(split, 0x34000, {member(module_of(40, 11), system_address)}, 99);  // a logo
    end_blocks(split, 0x6000);
    images.push_back({"split_module", split});

    std::string old_c2(0x20000, '\xFF');
    lay(old_c2, 0, {member(module_of(50, 12), system_address)}, 0);
    end_blocks(old_c2, 0x4000);
    const std::size_t d = old_c2.size() - 0x4000;
    old_c2[d - 1] = static_cast<char>(sum8(old_c2, d - 0x1000, d - 1));
    images.push_back({"old_c2", old_c2});

    for (const auto& [name, image] : images) {
        const std::string seed = sparse(image);
        write_bytes(folder / name, seed);
        write_bytes(folder / (name + "_cut"), seed.substr(0, seed.size() * 2 / 3));
        std::string damaged = seed;
        damaged[6] = static_cast<char>(damaged[6] ^ 0x40);  // the first member's header sum
        write_bytes(folder / (name + "_header_sum"), damaged);
        std::string no_zero = image;
        no_zero[lzh::member_end(lzh::parse_member(image, 0).header)] = 'Z';
        write_bytes(folder / (name + "_no_zero"), sparse(no_zero));
    }
    write_bytes(folder / "raw_member", member(module_of(40, 13), system_address) + std::string("\0\0", 2));
    write_bytes(folder / "garbage", module_of(300, 14));
    return 0;
}
