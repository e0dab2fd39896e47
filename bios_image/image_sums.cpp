#include "bios_image/image_sums.hpp"

#include "base/byte_sum.hpp"
#include "base/little_endian.hpp"
#include "bios_image/image_layout.hpp"

std::size_t c1_place(const lzh::MemberHeader& system) { return lzh::member_end(system) + 1; }

std::uint8_t c1_value(std::string_view member) { return sum8(member); }

EndBlocks find_end_blocks(std::string_view image) {
    EndBlocks blocks;
    for (std::size_t distance : decompression_distances) {
        if (distance > image.size()) continue;
        std::size_t d = image.size() - distance;
        if (image.substr(d, marker_start.size()) != marker_start) continue;
        std::size_t end = image.substr(d, marker_longest).find(marker_end);
        if (end == std::string_view::npos || d < 0x1000) continue;
        blocks.found = true;
        blocks.decompression = d;
        const std::uint32_t w = read_le(image, d - 4, 2);
        blocks.before_block = image.size() < 0x10000 ? 0 : image.size() - 0x10000 + (w & 0xF000);
        blocks.c3_place = (d & ~std::size_t{0xFFF}) + 0xFFE;
        if (blocks.c3_place + 1 >= image.size()) blocks.found = false;
        return blocks;
    }
    return blocks;
}

std::uint8_t c3_value(std::string_view image, const EndBlocks& blocks) { return sum8(image, 0, blocks.c3_place); }

std::uint8_t c7_from_d_value(std::string_view image, const EndBlocks& blocks) {
    return sum8(image, blocks.decompression, blocks.c3_place + 1);
}

std::uint8_t c7_from_below_value(std::string_view image, const EndBlocks& blocks) {
    return sum8(image, blocks.decompression - 0x1000, blocks.c3_place + 1);
}

ImageSums image_sums(std::string_view image, const EndBlocks& blocks) {
    ImageSums sums;
    if (!blocks.found) return sums;
    const std::size_t d = blocks.decompression, pos = blocks.c3_place;
    auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(image[i]); };
    sums.c2_new = blocks.before_block < d && at(d - 1) == 0 && sum8(image, blocks.before_block, d) == 0;
    sums.c2_old = at(d - 1) == sum8(image, d - 0x1000, d - 1);
    sums.c3 = at(pos) == c3_value(image, blocks);
    sums.c7_from_d = at(pos + 1) == c7_from_d_value(image, blocks);
    sums.c7_from_below = at(pos + 1) == c7_from_below_value(image, blocks);
    return sums;
}

bool m1_holds(std::string_view module) {
    return module.size() == module_size && sum8(module, m1_from, m1_to) == 0;
}

bool m2_holds(std::string_view module) {
    return module.size() == module_size && sum8(module, m2_from, m2_to) == 0;
}

bool reset_tail_holds(std::string_view module) {
    if (module.size() < 16) return false;
    std::string_view tail = module.substr(module.size() - 16);
    return tail.substr(0, 5) == std::string_view("\xEA\x5B\xE0\x00\xF0", 5) && tail.substr(13, 2) == std::string_view("\x00\xFC", 2);
}
