#include "tests/support/fixture_image.hpp"

#include "base/byte_sum.hpp"
#include "base/module_fields.hpp"
#include "lzh/crc16.hpp"
#include "lzh/lh5_encoder.hpp"
#include "lzh/lzh_member.hpp"

namespace {

constexpr std::size_t module_length = 0x20000;
constexpr std::size_t small_image = 0x20000, split_image = 0x40000;
constexpr std::size_t d_distance = 0x5000;  // so the block before d starts at size - 6000h in both sizes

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
    while (module.size() < module_length) {
        module += words[random.next() % 15];
        if (random.next() % 4 == 0) module += static_cast<char>(random.next());
    }
    module.resize(module_length);
    return module;
}

std::string member(const std::string& data, const char* name, std::uint32_t address) {
    lzh::MemberHeader like;
    like.method = "-lh5-";
    // 5000:offset while the offset fits, as the vendors' tools write it.
    const bool in_system_segment = address >= 0x50000 && address - 0x50000 < 0x10000;
    like.load_segment = static_cast<std::uint16_t>(in_system_segment ? 0x5000 : address >> 4);
    like.load_offset = static_cast<std::uint16_t>(address - std::uint32_t{like.load_segment} * 16);
    like.attribute = 0x20;
    like.name = name;
    like.os_id = 0x20;
    return lzh::build_member(like, static_cast<std::uint32_t>(data.size()), lzh::crc16(data), lzh::encode_lh5(data));
}

std::string extension_bytes(Random& random, const char* what) {
    std::string extension;
    while (extension.size() < 3000) extension += std::string(what) + " " + std::to_string(random.next() % 97);
    return extension;
}

}  // namespace

void balance_sums(std::string& module) {
    module[0x1FFEE] = static_cast<char>(module[0x1FFEE] - sum8(module, 0x1E000, 0x1FFEF));
    module[0x1FFFF] = static_cast<char>(module[0x1FFFF] - sum8(module, 0x10000, 0x20000));
}

FixtureImage fixture_image(std::uint32_t seed, std::size_t room) {
    FixtureShape shape;
    shape.room = room;
    return fixture_image(seed, shape);
}

FixtureImage fixture_image(std::uint32_t seed, const FixtureShape& shape) {
    Random random{seed * 2654435761u + 1};
    FixtureImage fixture;
    std::string& module = fixture.module = module_bytes(random);
    // The BIOS string, the BIOS ID, and the start of the message (the ID text).
    module.replace(field_offset(0), field_length(0), "01/01/99-FIXTURE-" + std::to_string(100000 + seed % 900000) + "-ZZZZ");
    module.replace(field_offset(1), field_length(1), "FX" + std::to_string(100000 + seed % 900000));
    module.replace(field_offset(2), 23, "FIXTURE VER:1.1 (01/99)");
    module.replace(0x1FFF0, 16, std::string("\xEA\x5B\xE0\x00\xF0" "01/01/99" "\x00\xFC\x00", 16));
    balance_sums(module);

    const bool split = shape.split_at != 0;
    const std::size_t size = split ? split_image : small_image;
    fixture.d = size - d_distance;
    fixture.c3 = fixture.d + 0xFFE;
    const std::size_t before_block = fixture.d - 0x1000;

    // A split image: the rest of the module at 0 with a member after it,
    // 0xFF fill, and the system member at 20000h.
    std::string& image = fixture.image;
    const std::size_t system_at = split ? 0x20000 : 0;
    if (split) {
        image = member(module.substr(shape.split_at), "original.tmp", 0x50000 + static_cast<std::uint32_t>(shape.split_at));
        image += '\0';
        image += member(extension_bytes(random, "ACPI table"), "acpitbl.bin", 0x40000);
        image += '\0';
        image.resize(system_at, '\xFF');
    }
    const std::string system = member(module.substr(0, split ? shape.split_at : module.size()), "original.tmp", 0x50000);
    image += system;
    image += '\0';
    image += static_cast<char>(sum8(system));
    image += member(extension_bytes(random, "extension ROM"), "awardext.rom", 0x41000);
    if (shape.zero_after_last) image += '\0';
    fixture.chain_end = image.size();
    image.resize(before_block, '\xFF');
    if (shape.room != 0)
        image.replace(fixture.chain_end + shape.room, 7, std::string("\xD5\xFD\x75\x7C\xA3\xE8\x00", 7));  // leftovers

    // The block before d: its word at d-4 names it, d-1 is 0, it sums to zero.
    const std::size_t d = fixture.d;
    for (std::size_t at = before_block; at < d; ++at) image += static_cast<char>(random.next());
    image[d - 4] = '\x00';
    image[d - 3] = '\xA0';
    image[d - 1] = '\0';
    image[d - 2] = static_cast<char>(image[d - 2] - sum8(image, before_block, d));

    image += "= Award Decompression Bios =";
    while (image.size() < size) image += static_cast<char>(random.next());
    image[fixture.c3] = static_cast<char>(sum8(image, 0, fixture.c3));
    image[fixture.c3 + 1] = static_cast<char>(sum8(image, d, fixture.c3 + 1));
    return fixture;
}

std::string changed(std::string module, std::size_t from, std::size_t count) {
    std::uint32_t x = 12345;
    for (std::size_t k = 0; k < count; ++k) {
        x = x * 1103515245u + 12345u;
        module[from + k] = static_cast<char>(module[from + k] ^ (1 + (x >> 24) % 255));
    }
    return module;
}
