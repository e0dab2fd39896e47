// libFuzzer target for the image layout rk.com and readd read: the search
// for the system member, the chain walk, the end blocks and the joining of
// a split module. The input is tried two ways: as an image itself, and as
// a sparse image (fuzz/sparse_image.hpp), since real images are mostly 0xFF
// fill and their parts lie far apart.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bios_image/image_chain.hpp"
#include "bios_image/image_sums.hpp"
#include "bios_image/system_member.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/sparse_image.hpp"

namespace {

// Keeps each run quick: decoding is the codec's target, not this one's.
constexpr std::size_t largest_decoded = 1 << 16;

void check_chain(std::string_view image) {
    const ImageChain chain = walk_chain(image);
    if (chain.refusal) {
        expect(!chain.refusal->why.empty(), "a refusal says why");
        return;
    }
    expect(chain.system < chain.members.size(), "a walked chain holds its system member");
    expect(loads_as_system(chain.members[chain.system]), "the system member loads at 5000:0000");
    expect(!chain.segments.empty() && chain.segments.front().start == 0, "the chain starts at offset 0");
    std::size_t counted = 0, previous_end = 0;
    for (std::size_t s = 0; s < chain.segments.size(); ++s) {
        const ChainSegment& segment = chain.segments[s];
        expect(s == 0 || segment.start >= previous_end, "segments follow one another");
        expect(segment.start <= segment.end && segment.end <= image.size(), "a segment lies within the image");
        expect(segment_limit(chain, s) >= segment.end, "a segment's room holds the segment");
        for (std::size_t m : segment.members) {
            expect(m == counted++, "members are numbered in chain order");
            expect(lzh::member_end(chain.members[m]) < segment.end, "a member and its 0x00 lie within the segment");
        }
        previous_end = segment.end;
    }
    expect(counted == chain.members.size(), "every member lies in a segment");
    expect(chain.room_end >= chain.segments.back().end && chain.room_end <= image.size(), "the room lies within the image");
    if (chain.blocks.found) expect(chain.blocks.c3_place + 1 < image.size(), "C3 and C7 lie within the image");
    if (chain.system_tail != no_member)
        expect(is_second_part(chain.members[chain.system], chain.members[chain.system_tail]), "the tail joins the module");

    const std::size_t parts = chain.members[chain.system].original_size +
                              (chain.system_tail != no_member ? chain.members[chain.system_tail].original_size : 0);
    if (parts > largest_decoded) return;
    const DecodedModule module = decode_system_module(image, chain);
    expect(module.refusal || module.module.size() == parts, "the module is as long as its parts say");
}

// rk.com's way: no walk, only the system member and its second part.
void check_system_member(std::string_view image) {
    const SystemMemberSearch search = find_system_member(image);
    if (!search.system) return;
    expect(loads_as_system(*search.system), "the system member found loads at 5000:0000");
    const std::optional<lzh::MemberHeader> second = second_part(image, *search.system);
    if (second) expect(is_second_part(*search.system, *second), "the second part joins the module");
    if (search.system->original_size > largest_decoded) return;
    const JoinedModule joined =
        join_module(image, *search.system, second ? &*second : nullptr, largest_decoded, largest_decoded);
    if (!joined.refusal) expect(joined.main_size == search.system->original_size, "the main part is as long as it says");
}

void check_image(std::string_view image) {
    check_chain(image);
    check_system_member(image);
    const EndBlocks blocks = find_end_blocks(image);
    image_sums(image, blocks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    check_image(input);
    check_image(sparse_image(input));
    return 0;
}
