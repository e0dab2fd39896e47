#include "tests/support/synthetic_image.hpp"

#include "tests/support/sample_data.hpp"
#include "base/byte_sum.hpp"
#include "base/little_endian.hpp"
#include "lzh/crc16.hpp"
#include "lzh/lh5_encoder.hpp"
#include "lzh/lzh_member.hpp"

std::string member_of(const std::string& data, std::uint16_t segment, std::uint16_t offset, const char* method) {
    lzh::MemberHeader like;
    like.method = method;
    like.load_segment = segment;
    like.load_offset = offset;
    like.attribute = 0x20;
    like.name = "original.bin";
    like.os_id = 0x20;
    std::string packed = std::string(method) == "-lh0-" ? data : lzh::encode_lh5(data);
    return lzh::build_member(like, static_cast<std::uint32_t>(data.size()), lzh::crc16(data), packed);
}

namespace {

std::string laid_out(std::string members, std::size_t size) {
    const std::uint8_t sum = sum8(members);
    members += '\0';
    members += static_cast<char>(sum);
    members.resize(size, '\xFF');
    return members;
}

}  // namespace

SyntheticImage one_member_image(std::uint32_t seed) {
    SyntheticImage made;
    made.module = module_like(seed);
    made.image = laid_out(member_of(made.module, 0x5000, 0, "-lh5-"), 128 * 1024);
    return made;
}

SyntheticImage split_module_image(std::uint32_t seed) {
    SyntheticImage made;
    made.module = module_like(seed);
    const std::size_t first_part = 0x1F000;
    const std::uint32_t rest_address = 0x50000 + first_part;
    std::string rest = member_of(made.module.substr(first_part), static_cast<std::uint16_t>(rest_address >> 4),
                                 static_cast<std::uint16_t>(rest_address & 0xF), "-lh0-");
    made.image = laid_out(rest, 0x20000) + laid_out(member_of(made.module.substr(0, first_part), 0x5000, 0, "-lh5-"), 0x20000);
    return made;
}

void fix_header_sum(std::string& image, std::size_t offset) {
    const std::size_t size = static_cast<unsigned char>(image[offset]);
    image[offset + 1] = static_cast<char>(sum8(image, offset + 2, offset + 2 + size));
}
