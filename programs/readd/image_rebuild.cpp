/*
 * Carries a patched module through to a checked image. Both public functions enter rebuild, which
 * tests its input, balances the module and collects the repacked members in a map by chain index;
 * rebuild_chain lays that map out, and the image sums follow once the bytes beneath them are
 * final. verify then walks the new image and decodes its changed members instead of relying on the
 * positions the build worked with. The image reaches the result only after verify has passed, and
 * one decode memo serves the whole run.
 */
#include "programs/readd/image_rebuild.hpp"

#include <utility>
#include <vector>

#include "base/hex_digits.hpp"
#include "lzh/lh5_encoder.hpp"
#include "programs/readd/image_rules.hpp"
#include "programs/readd/unexpected_change.hpp"

namespace {

// How the refusals name the members of the system module.
const ByteString system_label = "the system BIOS member";

// Packed by the member's own method: -lh5- with our encoder, -lh0- stored
// (a split module's short second part may be).
MaybeRefusal pack_as(const lzh::MemberHeader& header, std::string_view data, const ByteString& label, ByteString& packed) {
    // The method is taken from the header because member_like copies that field unchanged: data
    // packed any other way would not match what its header announces.
    if (header.method == "-lh5-") {
        packed = lzh::encode_lh5(data);
        return std::nullopt;
    }
    if (header.method == "-lh0-") {
        packed = ByteString(data);
        return std::nullopt;
    }
    return Refusal{label + "'s method " + header.method + " is not supported (only -lh5- and -lh0-)"};
}

// The member rebuilt around the part packed again. Its header is copied,
// so extended headers would still be announced in it without following.
MaybeRefusal rebuilt_member(std::string_view image, const lzh::MemberHeader& header, std::string_view part,
                            const ByteString& label, ByteString& member) {
    if (header.extended_size != 0)
        return Refusal{label + " has extended headers, which its copied header would announce without them: not "
                               "packed again"};
    ByteString packed;
    if (MaybeRefusal refusal = pack_as(header, part, label, packed)) return refusal;
    member = member_like(image, header, part, packed);
    return std::nullopt;
}

Refusal verification_failed(const ByteString& why) { return Refusal{"verification failed, no file written: " + why}; }

// The fields a rebuilt member keeps from its original header.
bool same_fields(const lzh::MemberHeader& a, const lzh::MemberHeader& b) {
    // Packed size and offset are left out on purpose: new data changes the first, and a member of
    // another length earlier in the segment changes the second.
    return a.method == b.method && a.name == b.name && a.load_offset == b.load_offset && a.load_segment == b.load_segment &&
           a.attribute == b.attribute && a.level == b.level && a.os_id == b.os_id;
}

// The checks made on the new image before it gets its name; each failure
// is a fault of ours, so it says so. Counts in `held` the rules it checked.
MaybeRefusal verify(std::string_view old_image, const ImageChain& old_chain, std::string_view new_image,
                    const ByteString& expected_module, const ReplacedMembers& replaced, const MemberContents& contents,
                    std::size_t& held, lzh::DecodeMemo* memo) {
    // The chain is read back from the new bytes, so a layout mistake shows up here as a refusal or
    // as a difference from the old chain.
    const ImageChain chain = walk_chain(new_image);
    if (chain.refusal) return verification_failed("new chain: " + chain.refusal->why);
    // Equal counts are also what lets the loops below use one index for both chains.
    if (chain.members.size() != old_chain.members.size() || chain.segments.size() != old_chain.segments.size() ||
        chain.system != old_chain.system || chain.system_tail != old_chain.system_tail)
        return verification_failed("the new chain holds other members");
    if (chain.closing != old_chain.closing) return verification_failed("a member is closed by another byte than before");
    for (std::size_t s = 0; s < chain.segments.size(); ++s) {
        if (chain.segments[s].start != old_chain.segments[s].start)
            return verification_failed("a chain segment moved");
        if (chain.segments[s].members != old_chain.segments[s].members)
            return verification_failed("the chain segment at " + hex_offset(chain.segments[s].start) + " holds other members");
    }
    for (std::size_t m = 0; m < chain.members.size(); ++m) {
        if (!replaced.count(m)) {
            // A member that was not replaced may have moved within its segment, so its bytes are
            // compared at its new place against those at its old one.
            if (member_bytes(new_image, chain.members[m]) != member_bytes(old_image, old_chain.members[m]))
                return verification_failed("the member at " + hex_offset(old_chain.members[m].offset) + " changed");
            continue;
        }
        if (!same_fields(chain.members[m], old_chain.members[m]))
            return verification_failed(member_label(old_chain.members[m]) + " has another name, method, load address, "
                                                                            "attribute or OS id");
        const auto content = contents.find(m);
        if (content == contents.end()) continue;  // a part of the module: decoded below
        const MemberContent decoded = decode_member_content(new_image, chain, m, memo);
        if (decoded.refusal) return verification_failed(decoded.refusal->why);
        if (decoded.content != content->second)
            return verification_failed(member_label(old_chain.members[m]) + " does not decode to its new content");
    }
    // For a split module this covers both parts at once, which is why the loop above leaves them
    // undecoded.
    DecodedModule decoded = decode_system_module(new_image, chain, memo);
    if (decoded.refusal) return verification_failed(decoded.refusal->why);
    if (decoded.module != expected_module)
        return verification_failed("the new system member does not decode to original.tmp");

    // Outside the segments only C3 and C7 may have moved.
    ChangeRanges may_change;
    // Each range runs to the later of the two ends, since a shrunken segment leaves fill behind:
    // old end 5000h and new end 4F00h still allow changes up to 5000h.
    for (std::size_t s = 0; s < chain.segments.size(); ++s)
        may_change.emplace_back(chain.segments[s].start, std::max(chain.segments[s].end, old_chain.segments[s].end));
    // Two bytes, as C7 stands right after C3. Without end blocks no sums were set, so no exception
    // is made.
    if (old_chain.blocks.found) may_change.emplace_back(old_chain.blocks.c3_place, old_chain.blocks.c3_place + 2);
    if (new_image.size() != old_image.size()) return verification_failed("the image size changed");
    // A result equal to the image size means no unexpected change was found. The size test above
    // has to come first for the two images to be compared byte by byte.
    if (const std::size_t at = first_unexpected_change(old_image, new_image, may_change); at < old_image.size())
        return verification_failed("byte " + hex_offset(at) + " outside the chain changed");

    const std::vector<Rule> before = image_rules(old_image, memo);
    const std::vector<Rule> after = image_rules(new_image, memo);
    held = 0;
    // Rules are paired by index, so image_rules has to list them in the same order for both
    // images. One that already failed on the original may go on failing and is not counted: if 8
    // of 10 held before, held ends at 8.
    for (std::size_t r = 0; r < before.size(); ++r) {
        if (before[r].held && !after[r].held)
            return verification_failed("rule no longer holds: " + ByteString(before[r].name));
        held += before[r].held;
    }
    return std::nullopt;
}

// What the result has gathered so far, such as packed sizes, goes out with the refusal; its image
// is still empty then.
ImageRebuild refused(ImageRebuild result, Refusal why) {
    result.refusal = std::move(why);
    return result;
}

// Both ways in: repack_same_module packs the system member again even
// when the balanced patch is the original module.
ImageRebuild rebuild(std::string_view image, const ImageChain& chain, const DecodedModule& original, std::string_view patched,
                     const MemberContents& contents, bool repack_same_module, lzh::DecodeMemo* given_memo) {
    ImageRebuild result;
    // The rules of both images judge the same members: each is decoded once.
    lzh::DecodeMemo own_memo;
    lzh::DecodeMemo* memo = given_memo ? given_memo : &own_memo;
    // Equal length matters beyond the balancing: original.main_size is used below to cut the new
    // module into its two parts.
    if (patched.size() != original.module.size())
        return refused(std::move(result), Refusal{"the patched module is " + std::to_string(patched.size()) +
                                                  " bytes, the image's " + std::to_string(original.module.size())});
    // All contents are tested before anything is packed. The index test has to be first, as the
    // label is read from chain.members[m]; content of exactly largest_part bytes still passes.
    for (const auto& [m, content] : contents) {
        if (m >= chain.members.size())
            return refused(std::move(result), Refusal{"no member " + std::to_string(m) + " in the chain (it holds " +
                                                      std::to_string(chain.members.size()) + ")"});
        const ByteString label = member_label(chain.members[m]);
        if (m == chain.system || m == chain.system_tail)
            return refused(std::move(result), Refusal{label + " holds the system BIOS module: it changes with the module"});
        if (content.size() > largest_part)
            return refused(std::move(result), Refusal{label + ": new content of " + std::to_string(content.size()) +
                                                      " bytes, above the limit of " + std::to_string(largest_part)});
    }
    const bool split = chain.system_tail != no_member;
    Balanced balanced = balance_module(original.module, patched);
    if (balanced.refusal) return refused(std::move(result), *balanced.refusal);

    // When this is false, no system entry goes into the map, and rebuild_chain then copies the old
    // member together with its C1 byte.
    const bool module_changes = repack_same_module || balanced.module != original.module;
    const std::string_view module = balanced.module;
    const lzh::MemberHeader& main_header = chain.members[chain.system];
    ReplacedMembers replaced;
    if (module_changes) {
        ByteString& main_member = replaced[chain.system];
        // With a main_size of 20000h and a module of 22000h bytes, the system member gets the
        // first 20000h and the second part the remaining 2000h.
        const std::string_view part = module.substr(0, original.main_size);
        if (MaybeRefusal refusal = rebuilt_member(image, main_header, part, system_label, main_member))
            return refused(std::move(result), *refusal);
        // The new member keeps the length of its copied header, so subtracting the old header size
        // gives the packed size: 8020h bytes with a 20h header make 8000h.
        result.packed.push_back({"system member", main_header.packed_size, main_member.size() - main_header.header_size});
    }
    if (module_changes && split) {
        const lzh::MemberHeader& tail_header = chain.members[chain.system_tail];
        ByteString& tail_member = replaced[chain.system_tail];
        const std::string_view part = module.substr(original.main_size);
        if (MaybeRefusal refusal = rebuilt_member(image, tail_header, part, system_label, tail_member))
            return refused(std::move(result), *refusal);
        result.packed.push_back({"its second part", tail_header.packed_size, tail_member.size() - tail_header.header_size});
    }
    // These indexes cannot overwrite the system entries made above, because the system member and
    // its second part were refused as contents earlier.
    for (const auto& [m, content] : contents) {
        const lzh::MemberHeader& header = chain.members[m];
        const ByteString label = member_label(header);
        if (MaybeRefusal refusal = rebuilt_member(image, header, content, label, replaced[m]))
            return refused(std::move(result), *refusal);
        result.packed.push_back({label, header.packed_size, replaced[m].size() - header.header_size});
    }

    RebuiltChain rebuilt = rebuild_chain(image, chain, replaced);
    if (rebuilt.refusal) return refused(std::move(result), *rebuilt.refusal);
    // image_sums looks at the original image, to learn which sums it kept and in which form; the
    // values themselves come from the new one.
    result.image_sums = recompute_image_sums(rebuilt.image, chain.blocks, image_sums(image, chain.blocks));
    if (MaybeRefusal refusal =
            verify(image, chain, rebuilt.image, balanced.module, replaced, contents, result.rules, memo))
        return refused(std::move(result), *refusal);

    // Header and packed data together, without the closing byte. A system member that was not
    // repacked has no entry in the map, so its size comes from the old header.
    const std::size_t system_size =
        module_changes ? replaced[chain.system].size() : lzh::member_end(main_header) - main_header.offset;
    result.c1_before_at = c1_place(main_header);
    // The closing byte lies between the member and C1: a member at 10000h of 5000h bytes is closed
    // at 15000h and has C1 at 15001h. The old offset still holds because rebuild_chain refuses to
    // move the system member.
    result.c1 = SetSum{"C1", main_header.offset + system_size + 1, static_cast<unsigned char>(image[result.c1_before_at]), 0};
    // Has to be read before the next line moves the image away. The balanced module is likewise
    // moved only now, since verify compared against it.
    result.c1.now = static_cast<unsigned char>(rebuilt.image[result.c1.at]);
    result.image = std::move(rebuilt.image);
    result.module = std::move(balanced.module);
    result.balanced = std::move(balanced.set);
    result.segment_ends = std::move(rebuilt.segment_ends);
    return result;
}

}  // namespace

ImageRebuild rebuild_image(std::string_view image, const ImageChain& chain, const DecodedModule& original,
                           std::string_view patched, lzh::DecodeMemo* memo) {
    // The flag makes module_changes true even for an unchanged module, and the empty contents
    // leave the loops over other members with nothing to do.
    return rebuild(image, chain, original, patched, {}, true, memo);
}

ImageRebuild rebuild_with_members(std::string_view image, const ImageChain& chain, const DecodedModule& module,
                                  std::string_view patched_module, const MemberContents& member_contents,
                                  lzh::DecodeMemo* memo) {
    // If the module balances to the original and there are no contents, nothing is packed, yet the
    // layout, the sums and verify still run.
    return rebuild(image, chain, module, patched_module, member_contents, false, memo);
}
