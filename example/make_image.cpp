// Packs a module into a one-member LZH BIOS image, laid out as real images
// are: the member loaded at 5000:0000 at offset 0, then 0x00 and the byte
// sum of the member, then 0xFF fill to 128 KiB (or to the next 64 KiB when
// the member does not fit).
//
//   make_image MODULE OUTPUT

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "bios_image/image_layout.hpp"
#include "bios_image/image_sums.hpp"
#include "lzh/crc16.hpp"
#include "lzh/lh5_encoder.hpp"
#include "lzh/lzh_member.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_image MODULE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (module.empty()) {
        std::cerr << "make_image: " << argv[1] << " is missing or empty\n";
        return 1;
    }

    lzh::MemberHeader like;
    like.method = "-lh5-";
    like.load_offset = 0;
    like.load_segment = system_segment;
    like.attribute = 0x20;
    like.name = "korvane.bin";
    like.os_id = 0x20;
    std::string image = lzh::build_member(like, static_cast<std::uint32_t>(module.size()), lzh::crc16(module),
                                          lzh::encode_lh5(module));
    const std::uint8_t c1 = c1_value(image);
    image += '\0';
    image += static_cast<char>(c1);
    std::size_t size = 128 * 1024;
    while (size < image.size()) size += 64 * 1024;
    image.resize(size, '\xFF');

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    return out ? 0 : 1;
}
