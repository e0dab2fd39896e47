#include "programs/readd/image_rebuild.hpp"

#include "base/hex_digits.hpp"
#include "lzh/lh5_encoder.hpp"
#include "programs/readd/image_rules.hpp"

namespace {

// Packed by the member's own method: -lh5- with our encoder, -lh0- stored
// (a split module's short second part may be).
MaybeRefusal pack_as(const lzh::MemberHeader& header, std::string_view data, ByteString& packed) {
    if (header.method == "-lh5-") {
        packed = lzh::encode_lh5(data);
        return std::nullopt;
    }
    if (header.method == "-lh0-") {
        packed = ByteString(data);
        return std::nullopt;
    }
    return Refusal{"the system BIOS member's method " + header.method + " is not supported (only -lh5- and -lh0-)"};
}

// The member rebuilt around the part packed again.
MaybeRefusal rebuilt_member(std::string_view image, const lzh::MemberHeader& header, std::string_view part,
                            ByteString& member) {
    ByteString packed;
    if (MaybeRefusal refusal = pack_as(header, part, packed)) return refusal;
    member = member_like(image, header, part, packed);
    return std::nullopt;
}

Refusal verification_failed(const ByteString& why) { return Refusal{"verification failed, no file written: " + why}; }

ByteString member_bytes(std::string_view image, const lzh::MemberHeader& header) {
    return ByteString(image.substr(header.offset, lzh::member_end(header) - header.offset));
}

// The checks made on the new image before it gets its name; each failure
// is a fault of ours, so it says so. Counts in `held` the rules it checked.
MaybeRefusal verify(std::string_view old_image, const ImageChain& old_chain, std::string_view new_image,
                    const ByteString& expected_module, std::size_t& held) {
    const ImageChain chain = walk_chain(new_image);
    if (chain.refusal) return verification_failed("new chain: " + chain.refusal->why);
    if (chain.members.size() != old_chain.members.size() || chain.segments.size() != old_chain.segments.size() ||
        chain.system != old_chain.system || chain.system_tail != old_chain.system_tail)
        return verification_failed("the new chain holds other members");
    if (chain.closing != old_chain.closing) return verification_failed("a member is closed by another byte than before");
    for (std::size_t s = 0; s < chain.segments.size(); ++s)
        if (chain.segments[s].start != old_chain.segments[s].start)
            return verification_failed("a chain segment moved");
    for (std::size_t m = 0; m < chain.members.size(); ++m)
        if (m != chain.system && m != chain.system_tail &&
            member_bytes(new_image, chain.members[m]) != member_bytes(old_image, old_chain.members[m]))
            return verification_failed("the member at " + hex_offset(old_chain.members[m].offset) + " changed");
    DecodedModule decoded = decode_system_module(new_image, chain);
    if (decoded.refusal) return verification_failed(decoded.refusal->why);
    if (decoded.module != expected_module)
        return verification_failed("the new system member does not decode to original.tmp");

    // Outside the segments only C3 and C7 may have moved.
    std::vector<bool> may_change(old_image.size(), false);
    for (std::size_t s = 0; s < chain.segments.size(); ++s)
        for (std::size_t at = chain.segments[s].start; at < std::max(chain.segments[s].end, old_chain.segments[s].end); ++at)
            may_change[at] = true;
    if (old_chain.blocks.found) may_change[old_chain.blocks.c3_place] = may_change[old_chain.blocks.c3_place + 1] = true;
    if (new_image.size() != old_image.size()) return verification_failed("the image size changed");
    for (std::size_t at = 0; at < old_image.size(); ++at)
        if (!may_change[at] && new_image[at] != old_image[at])
            return verification_failed("byte " + hex_offset(at) + " outside the chain changed");

    const std::vector<Rule> before = image_rules(old_image), after = image_rules(new_image);
    held = 0;
    for (std::size_t r = 0; r < before.size(); ++r) {
        if (before[r].held && !after[r].held)
            return verification_failed("rule no longer holds: " + ByteString(before[r].name));
        held += before[r].held;
    }
    return std::nullopt;
}

ImageRebuild refused(ImageRebuild result, Refusal why) {
    result.refusal = std::move(why);
    return result;
}

}  // namespace

ImageRebuild rebuild_image(std::string_view image, const ImageChain& chain, const DecodedModule& original,
                           std::string_view patched) {
    ImageRebuild result;
    const bool split = chain.system_tail != no_member;
    Balanced balanced = balance_module(original.module, patched);
    if (balanced.refusal) return refused(std::move(result), *balanced.refusal);

    const std::string_view module = balanced.module;
    const lzh::MemberHeader& main_header = chain.members[chain.system];
    ByteString main_member, tail_member;
    if (MaybeRefusal refusal = rebuilt_member(image, main_header, module.substr(0, original.main_size), main_member))
        return refused(std::move(result), *refusal);
    result.packed.push_back({"system member", main_header.packed_size, main_member.size() - main_header.header_size});
    if (split) {
        const lzh::MemberHeader& tail_header = chain.members[chain.system_tail];
        if (MaybeRefusal refusal = rebuilt_member(image, tail_header, module.substr(original.main_size), tail_member))
            return refused(std::move(result), *refusal);
        result.packed.push_back({"its second part", tail_header.packed_size, tail_member.size() - tail_header.header_size});
    }

    RebuiltChain rebuilt = rebuild_chain(image, chain, main_member, tail_member);
    if (rebuilt.refusal) return refused(std::move(result), *rebuilt.refusal);
    result.image_sums = recompute_image_sums(rebuilt.image, chain.blocks, image_sums(image, chain.blocks));
    if (MaybeRefusal refusal = verify(image, chain, rebuilt.image, balanced.module, result.rules))
        return refused(std::move(result), *refusal);

    result.c1_before_at = c1_place(main_header);
    result.c1 = SetSum{"C1", main_header.offset + main_member.size() + 1,
                       static_cast<unsigned char>(image[result.c1_before_at]), 0};
    result.c1.now = static_cast<unsigned char>(rebuilt.image[result.c1.at]);
    result.image = std::move(rebuilt.image);
    result.module = std::move(balanced.module);
    result.balanced = std::move(balanced.set);
    result.segment_ends = std::move(rebuilt.segment_ends);
    return result;
}
