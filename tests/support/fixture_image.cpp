#include "tests/support/fixture_image.hpp"

#include "base/byte_sum.hpp"
#include "korvane/stages/identification.hpp"
#include "lzh/crc16.hpp"
#include "lzh/lh5_encoder.hpp"
#include "lzh/lzh_member.hpp"

namespace {

constexpr std::size_t image_size = 0x20000;
constexpr std::size_t before_block = 0x1A000;

// Where an identification field starts in the module, counted from 0.
std::size_t field_offset(std::size_t field) {
    return static_cast<std::size_t>(IdentificationFields[field].position - 1);
}

std::size_t field_length(std::size_t field) { return IdentificationFields[field].length; }

struct Random {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// Code-like bytes: short phrases from a small vocabulary, so that the
// module packs to about half as a real one does.
std::string module_bytes(Random& random) {
    static const char* const words[] = {"\x8B\x46\xFC", "\xE8\x12\x34", "\x50\x53\x51\x52", "\xC3", "\x74\x05",
                                        "\xB8\x00\xF0", "\x8E\xD8", "Award ", "Press F1 ", "\xCD\x10", "\x33\xC0",
                                        "\xEB\xFE", "\x90\x90", "Memory ", "\x26\x8A\x07"};
    std::string module;
    while (module.size() < image_size) {
        module += words[random.next() % 15];
        if (random.next() % 4 == 0) module += static_cast<char>(random.next());
    }
    module.resize(image_size);
    return module;
}

std::string member(const std::string& data, const char* name, std::uint16_t segment) {
    lzh::MemberHeader like;
    like.method = "-lh5-";
    like.load_segment = segment;
    like.attribute = 0x20;
    like.name = name;
    like.os_id = 0x20;
    return lzh::build_member(like, static_cast<std::uint32_t>(data.size()), lzh::crc16(data), lzh::encode_lh5(data));
}

}  // namespace

void balance_sums(std::string& module) {
    module[0x1FFEE] = static_cast<char>(module[0x1FFEE] - sum8(module, 0x1E000, 0x1FFEF));
    module[0x1FFFF] = static_cast<char>(module[0x1FFFF] - sum8(module, 0x10000, 0x20000));
}

FixtureImage fixture_image(std::uint32_t seed, std::size_t room) {
    Random random{seed * 2654435761u + 1};
    FixtureImage fixture;
    std::string& module = fixture.module = module_bytes(random);
    // The BIOS string, the BIOS ID, and the start of the message (the ID text).
    module.replace(field_offset(0), field_length(0), "01/01/99-FIXTURE-" + std::to_string(100000 + seed % 900000) + "-ZZZZ");
    module.replace(field_offset(1), field_length(1), "FX" + std::to_string(100000 + seed % 900000));
    module.replace(field_offset(2), 23, "FIXTURE VER:1.1 (01/99)");
    module.replace(0x1FFF0, 16, std::string("\xEA\x5B\xE0\x00\xF0" "01/01/99" "\x00\xFC\x00", 16));
    balance_sums(module);

    std::string& image = fixture.image;
    image = member(module, "original.tmp", 0x5000);
    image += '\0';
    image += static_cast<char>(sum8(image, 0, image.size() - 1));
    std::string extension;
    while (extension.size() < 3000) extension += "extension ROM " + std::to_string(random.next() % 97);
    image += member(extension, "awardext.rom", 0x4100);
    image += '\0';
    fixture.chain_end = image.size();
    image.resize(before_block, '\xFF');
    if (room != 0) image.replace(fixture.chain_end + room, 7, std::string("\xD5\xFD\x75\x7C\xA3\xE8\x00", 7));  // leftovers

    // The block before d: its word at d-4 names it, d-1 is 0, it sums to zero.
    for (std::size_t at = before_block; at < fixture_d; ++at) image += static_cast<char>(random.next());
    image[fixture_d - 4] = '\x00';
    image[fixture_d - 3] = '\xA0';
    image[fixture_d - 1] = '\0';
    image[fixture_d - 2] = static_cast<char>(image[fixture_d - 2] - sum8(image, before_block, fixture_d));

    image += "= Award Decompression Bios =";
    while (image.size() < image_size) image += static_cast<char>(random.next());
    image[fixture_c3] = static_cast<char>(sum8(image, 0, fixture_c3));
    image[fixture_c3 + 1] = static_cast<char>(sum8(image, fixture_d, fixture_c3 + 1));
    return fixture;
}
