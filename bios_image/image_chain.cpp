#include "bios_image/image_chain.hpp"

#include <algorithm>
#include <cstring>

#include "base/hex_digits.hpp"
#include "bios_image/image_layout.hpp"
#include "bios_image/system_member.hpp"

namespace {

unsigned byte_at(std::string_view image, std::size_t at) { return static_cast<unsigned char>(image[at]); }

bool sound_member(std::string_view image, std::size_t at, lzh::MemberHeader& header) {
    if (!lzh::looks_like_member(image, at)) return false;
    lzh::ParsedMember parsed = lzh::parse_member(image, at);
    if (!parsed.fault.empty()) return false;
    header = parsed.header;
    return true;
}

// The first byte from `at` below `limit` that is not 0xFF fill; the fill
// runs for kilobytes, so eight bytes a step.
std::size_t past_fill(std::string_view image, std::size_t at, std::size_t limit) {
    while (at + 8 <= limit && std::memcmp(image.data() + at, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8) == 0) at += 8;
    while (at < limit && byte_at(image, at) == 0xFF) ++at;
    return at;
}

// The next header after 0xFF fill, at an aligned offset below `limit`.
std::size_t jump_target(std::string_view image, std::size_t from, std::size_t limit) {
    const std::size_t at = past_fill(image, from, limit);
    lzh::MemberHeader header;
    if (at == from || at >= limit || at % jump_alignment != 0 || !sound_member(image, at, header)) return no_member;
    return at;
}

ImageChain refused(ImageChain chain, ByteString why) {
    chain.refusal = Refusal{std::move(why)};
    return chain;
}

}  // namespace

ImageChain walk_chain(std::string_view image) {
    ImageChain chain;
    chain.blocks = find_end_blocks(image);
    // Without a decompression block (a synthetic image) the chain may still
    // not reach the boot block.
    const std::size_t d = chain.blocks.found ? chain.blocks.decompression
                                             : image.size() - std::min(image.size(), boot_block_size);
    const SystemMemberSearch search = find_system_member(image);
    if (search.damage) return refused(chain, "member at " + hex_offset(search.damaged_place) + ": " + *search.damage);
    if (!search.system) return refused(chain, "no system BIOS member (none loads at 5000:0000 at offset 0 or 20000h)");
    const std::size_t system_offset = search.system->offset;

    std::size_t at = 0;
    chain.segments.push_back(ChainSegment{0, 0, {}});
    for (;;) {
        lzh::MemberHeader header;
        if (!sound_member(image, at, header)) {
            if (lzh::looks_like_member(image, at))
                return refused(chain, "damaged member header at " + hex_offset(at));
            if (chain.members.empty()) return refused(chain, "no LZH member at offset 0");
            chain.segments.back().end = at;
            std::size_t next = jump_target(image, at, d);
            if (next == no_member) break;
            chain.segments.push_back(ChainSegment{next, 0, {}});
            at = next;
            continue;
        }
        const bool system = at == system_offset;
        const std::size_t end = lzh::member_end(header);
        const std::size_t after = end + (system ? 2 : 1);  // 0x00, and C1 after the system member
        if (after > d) return refused(chain, "the member at " + hex_offset(at) + " runs into the decompression block");
        // Some images end their chain straight into the fill, without the
        // last member's 0x00; anywhere else the 0x00 is there.
        const unsigned closing = byte_at(image, end);
        const bool ends_in_fill = closing == 0xFF && !system;
        if (closing != 0 && !ends_in_fill) return refused(chain, "no 0x00 after the member at " + hex_offset(at));
        if (ends_in_fill) {
            const std::size_t next = jump_target(image, end, d);
            if (next != no_member)
                return refused(chain, "no 0x00 after the member at " + hex_offset(at) + ", though the chain goes on at " +
                                          hex_offset(next));
        }
        if (system) chain.system = chain.members.size();
        chain.segments.back().members.push_back(chain.members.size());
        chain.members.push_back(header);
        chain.closing.push_back(static_cast<char>(closing));
        at = after;
        if (ends_in_fill) {
            chain.segments.back().end = at;
            break;
        }
    }
    if (chain.system == no_member) return refused(chain, "the system BIOS member is not in the module chain");

    // The walk starts at offset 0, so a second part there is the first member.
    if (is_second_part(chain.members[chain.system], chain.members.front())) chain.system_tail = 0;

    // Only a one-member image with nothing but 0xFF after its chain may lack
    // the decompression block (as the example's synthetic image does): real
    // images hold several members, so a cut one is refused here.
    if (!chain.blocks.found) {
        bool fill_to_end = image.find_first_not_of('\xFF', chain.segments.back().end) == std::string_view::npos;
        if (chain.members.size() != 1 || !fill_to_end)
            return refused(chain, "no decompression block (its marker is not where the block starts): truncated, or not "
                                  "an Award BIOS image");
    }

    // The last segment may grow over 0xFF fill, but not into the block before d
    // (its checksum C2 would move) nor over leftovers, which stay as they are.
    std::size_t cap = d;
    if (chain.blocks.found) {
        if (chain.blocks.before_block < cap) cap = chain.blocks.before_block;
        ImageSums sums = image_sums(image, chain.blocks);
        if (sums.c2_old && !sums.c2_new) cap = std::min(cap, d - 0x1000);
    }
    std::size_t room = chain.segments.back().end;
    while (room < cap && byte_at(image, room) == 0xFF) ++room;
    chain.room_end = std::max(room, chain.segments.back().end);
    return chain;
}

std::size_t segment_limit(const ImageChain& chain, std::size_t segment) {
    return segment + 1 < chain.segments.size() ? chain.segments[segment + 1].start - 1 : chain.room_end;
}

ByteString member_label(const lzh::MemberHeader& header) {
    ByteString name = header.name;
    for (char& c : name)
        if (c < ' ' || c > '~') c = '?';
    return "the member " + name + " at " + hex_offset(header.offset);
}

DecodedModule decode_system_module(std::string_view image, const ImageChain& chain, lzh::DecodeMemo* memo) {
    DecodedModule result;
    if (chain.system == no_member) {
        result.refusal = Refusal{"no system BIOS member"};
        return result;
    }
    const lzh::MemberHeader* tail = chain.system_tail != no_member ? &chain.members[chain.system_tail] : nullptr;
    JoinedModule joined = join_module(image, chain.members[chain.system], tail, largest_part, largest_part, memo);
    if (joined.refusal) {
        result.refusal = Refusal{(joined.second_failed ? "second part of the system BIOS module: " : "system BIOS member: ") +
                                 joined.refusal->why};
        return result;
    }
    result.module = std::move(joined.module);
    result.main_size = joined.main_size;
    return result;
}

MemberContent decode_member_content(std::string_view image, const ImageChain& chain, std::size_t member,
                                    lzh::DecodeMemo* memo) {
    MemberContent result;
    if (member >= chain.members.size()) {
        result.refusal = Refusal{"no member " + std::to_string(member) + " in the chain (it holds " +
                                 std::to_string(chain.members.size()) + ")"};
        return result;
    }
    lzh::DecodedMember decoded = lzh::decode_member(image, chain.members[member], largest_part, memo);
    if (!decoded.fault.empty()) {
        result.refusal = Refusal{member_label(chain.members[member]) + ": " + decoded.fault};
        return result;
    }
    result.content = std::move(decoded.data);
    return result;
}
