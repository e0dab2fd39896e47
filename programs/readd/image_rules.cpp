#include "programs/readd/image_rules.hpp"

#include "bios_image/image_chain.hpp"
#include "bios_image/image_layout.hpp"
#include "bios_image/image_sums.hpp"
#include "bios_image/system_member.hpp"

namespace {

bool plain_members(const ImageChain& chain) {
    for (const lzh::MemberHeader& member : chain.members)
        if (member.level != 1 || member.method != "-lh5-" || member.attribute != 0x20 || member.os_id != 0x20 ||
            member.extended_size != 0 || member.header_size != 27 + member.name.size())
            return false;
    return !chain.members.empty();
}

bool members_decode(std::string_view image, const ImageChain& chain, lzh::DecodeMemo* memo) {
    for (const lzh::MemberHeader& member : chain.members) {
        // Only the verdict is needed: the memo's answer is read, not copied.
        const bool decodes = memo ? lzh::remembered_decode(image, member, largest_part, *memo).fault.empty()
                                  : lzh::decode_member(image, member, largest_part).fault.empty();
        if (!decodes) return false;
    }
    return !chain.members.empty();
}

bool c1_holds(std::string_view image, const ImageChain& chain) {
    const lzh::MemberHeader& system = chain.members[chain.system];
    const std::size_t end = lzh::member_end(system);
    return static_cast<std::uint8_t>(image[c1_place(system)]) == c1_value(image.substr(system.offset, end - system.offset));
}

bool fill_after_chain(std::string_view image, const ImageChain& chain) {
    if (!chain.blocks.found) return false;
    const std::size_t to = chain.blocks.before_block < chain.blocks.decompression ? chain.blocks.before_block
                                                                                  : chain.blocks.decompression;
    for (std::size_t at = chain.segments.back().end; at < to; ++at)
        if (static_cast<unsigned char>(image[at]) != 0xFF) return false;
    return true;
}

bool jumps_over_fill(std::string_view image, const ImageChain& chain) {
    for (std::size_t s = 0; s + 1 < chain.segments.size(); ++s)
        for (std::size_t at = chain.segments[s].end; at < chain.segments[s + 1].start; ++at)
            if (static_cast<unsigned char>(image[at]) != 0xFF) return false;
    return true;
}

}  // namespace

std::vector<Rule> image_rules(std::string_view image, lzh::DecodeMemo* memo) {
    const ImageChain chain = walk_chain(image);
    const bool walked = !chain.refusal;
    const ImageSums sums = image_sums(image, chain.blocks);
    const DecodedModule module = walked ? decode_system_module(image, chain, memo) : DecodedModule{};
    const bool decoded = walked && !module.refusal;
    const lzh::MemberHeader* system = walked ? &chain.members[chain.system] : nullptr;
    return {
        {"module chain laid out by the rules (0x00 after members, jumps to aligned offsets)", walked},
        {"member at offset 0", walked && chain.members.front().offset == 0},
        {"members level 1, -lh5-, attribute 20h, OS id 20h, no extended headers", walked && plain_members(chain)},
        {"system member loads at 5000:0000", walked && loads_as_system(*system)},
        {"every member decodes with its CRC-16", walked && members_decode(image, chain, memo)},
        {"system module is 20000h bytes", decoded && module.module.size() == module_size},
        {"C1 after the system member", walked && c1_holds(image, chain)},
        {"0xFF between chain segments", walked && jumps_over_fill(image, chain)},
        {"0xFF after the chain up to the block before the decompression block", walked && fill_after_chain(image, chain)},
        {"decompression block at a known distance from the end", chain.blocks.found},
        {"C2 (block before the decompression block)", sums.c2_new || sums.c2_old},
        {"C3", sums.c3},
        {"C7 from the decompression block", sums.c7_from_d},
        {"C7 from 1000h below the decompression block", sums.c7_from_below},
        {"M1 (module 10000h-1FFFFh sums to zero)", decoded && m1_holds(module.module)},
        {"M2 (module 1E000h-1FFEEh sums to zero)", decoded && m2_holds(module.module)},
        {"module ends with the PC reset tail", decoded && reset_tail_holds(module.module)},
    };
}
