#include "programs/readd/image_sums.hpp"

namespace {

constexpr std::string_view marker_start = "= ";
constexpr std::string_view marker_end = " Decompression Bios =";
constexpr std::size_t marker_longest = 64;
// How far below the image's end the decompression block starts, in every image measured.
constexpr std::size_t decompression_distances[] = {0x3000, 0x3C00, 0x4000, 0x5000, 0x6000, 0x8C00, 0x9000, 0xA000};

}  // namespace

std::uint8_t sum8(std::string_view bytes, std::size_t from, std::size_t to) {
    unsigned sum = 0;
    for (std::size_t at = from; at < to && at < bytes.size(); ++at) sum += static_cast<unsigned char>(bytes[at]);
    return static_cast<std::uint8_t>(sum);
}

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
        unsigned w = static_cast<unsigned char>(image[d - 4]) | static_cast<unsigned char>(image[d - 3]) << 8;
        blocks.before_block = image.size() < 0x10000 ? 0 : image.size() - 0x10000 + (w & 0xF000);
        blocks.c3_place = (d & ~std::size_t{0xFFF}) + 0xFFE;
        if (blocks.c3_place + 1 >= image.size()) blocks.found = false;
        return blocks;
    }
    return blocks;
}

ImageSums image_sums(std::string_view image, const EndBlocks& blocks) {
    ImageSums sums;
    if (!blocks.found) return sums;
    const std::size_t d = blocks.decompression, pos = blocks.c3_place;
    auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(image[i]); };
    sums.c2_new = blocks.before_block < d && at(d - 1) == 0 && sum8(image, blocks.before_block, d) == 0;
    sums.c2_old = at(d - 1) == sum8(image, d - 0x1000, d - 1);
    sums.c3 = at(pos) == sum8(image, 0, pos);
    sums.c7_from_d = at(pos + 1) == sum8(image, d, pos + 1);
    sums.c7_from_below = at(pos + 1) == sum8(image, d - 0x1000, pos + 1);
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
