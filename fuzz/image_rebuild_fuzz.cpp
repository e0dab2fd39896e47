// libFuzzer target for readd's rebuild: an image (in the sparse form of
// fuzz/sparse_image.hpp) with one member's content changed, and the module
// too or not, rebuilt with rebuild_with_members; and, with the module
// changed, readd's own rebuild_image. Every result that is not refused is
// walked and decoded again here and held to what a rebuild promises.
//
// Input: the member (byte, modulo the chain's members), the edit (byte:
// bits 0-1 flip a byte / append bytes / cut / replace with nothing, bit 2
// change the module too, bit 3 rebuild readd's way as well), a place (u16)
// and a count (u16); then the sparse image.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bios_image/image_chain.hpp"
#include "bios_image/image_sums.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/sparse_image.hpp"
#include "programs/readd/image_rebuild.hpp"
#include "tests/support/unpackable_bytes.hpp"

namespace {

// Keeps each run quick: decoding is the codec's target, not this one's.
constexpr std::size_t largest_decoded = 1 << 16;

struct Edit {
    unsigned member, kind;
    std::size_t at, count;
};

std::string edited(std::string content, const Edit& edit) {
    switch (edit.kind & 3) {
        case 0:
            if (!content.empty()) content[edit.at % content.size()] ^= static_cast<char>(1 + edit.count % 255);
            break;
        case 1: content += unpackable_bytes(edit.count, static_cast<std::uint32_t>(edit.at)); break;
        case 2: content.resize(std::min(content.size(), edit.count)); break;
        default: content.clear();
    }
    return content;
}

// What every rebuild that is not refused promises: the image as long, the
// same chain in the same places, the members in `contents` decoding to
// them, the module's members decoding to the module (and byte for byte the
// original's when it did not change), every other member as it was, 0xFF
// over what a segment held beyond its new end, C1 kept while the system
// member is, nothing outside the segments changed but C3 and C7.
void check_rebuilt(std::string_view image, const ImageChain& chain, const ImageRebuild& rebuilt,
                   const MemberContents& contents, bool module_repacked) {
    if (rebuilt.refusal) {
        expect(!rebuilt.refusal->why.empty(), "a refusal says why");
        expect(rebuilt.image.empty(), "a refused rebuild makes no image");
        return;
    }
    const std::string& out = rebuilt.image;
    expect(out.size() == image.size(), "the rebuilt image is as long as the original");
    const ImageChain after = walk_chain(out);
    expect(!after.refusal, "the rebuilt image walks");
    expect(after.members.size() == chain.members.size() && after.segments.size() == chain.segments.size() &&
               after.system == chain.system && after.system_tail == chain.system_tail && after.closing == chain.closing,
           "the rebuilt chain holds the same members, closed by the same bytes");
    for (std::size_t m = 0; m < chain.members.size(); ++m) {
        const auto content = contents.find(m);
        const bool module_member = m == chain.system || m == chain.system_tail;
        if (content != contents.end()) {
            const MemberContent decoded = decode_member_content(out, after, m);
            expect(!decoded.refusal && decoded.content == content->second, "a changed member decodes to its new content");
            const lzh::MemberHeader &was = chain.members[m], &now = after.members[m];
            expect(now.method == was.method && now.name == was.name && now.load_segment == was.load_segment &&
                       now.load_offset == was.load_offset && now.attribute == was.attribute && now.os_id == was.os_id,
                   "a changed member keeps its method, name, load address, attribute and OS id");
        } else if (!module_member || !module_repacked) {
            expect(member_bytes(out, after.members[m]) == member_bytes(image, chain.members[m]),
                   "every other member is unchanged");
        }
    }
    const DecodedModule module = decode_system_module(out, after);
    expect(!module.refusal && module.module == rebuilt.module, "the system module decodes to the rebuild's module");
    const lzh::MemberHeader& system = chain.members[chain.system];
    if (!module_repacked) expect(out[c1_place(system)] == image[c1_place(system)], "C1 stays while the system member does");

    std::vector<bool> may_change(image.size(), false);
    for (std::size_t s = 0; s < chain.segments.size(); ++s) {
        expect(after.segments[s].start == chain.segments[s].start, "every segment starts where it did");
        expect(rebuilt.segment_ends[s] == after.segments[s].end, "the segment ends where the rebuild says");
        for (std::size_t at = after.segments[s].end; at < chain.segments[s].end; ++at)
            expect(out[at] == '\xFF', "0xFF over what a segment held beyond its new end");
        for (std::size_t at = chain.segments[s].start; at < std::max(after.segments[s].end, chain.segments[s].end); ++at)
            may_change[at] = true;
    }
    if (chain.blocks.found) may_change[chain.blocks.c3_place] = may_change[chain.blocks.c3_place + 1] = true;
    for (std::size_t at = 0; at < image.size(); ++at)
        if (!may_change[at]) expect(out[at] == image[at], "nothing outside the segments changes but C3 and C7");
}

void check_rebuild(std::string_view image, const Edit& edit) {
    const ImageChain chain = walk_chain(image);
    if (chain.refusal) return;
    const std::size_t parts = chain.members[chain.system].original_size +
                              (chain.system_tail != no_member ? chain.members[chain.system_tail].original_size : 0);
    if (parts > largest_decoded) return;
    const DecodedModule module = decode_system_module(image, chain);
    if (module.refusal) return;

    const std::size_t member = edit.member % chain.members.size();
    const MemberContent old = decode_member_content(image, chain, member);
    const MemberContents contents{{member, edited(old.content, edit)}};
    std::string patched = module.module;
    if ((edit.kind & 4) && !patched.empty()) patched[edit.at % patched.size()] ^= 0x01;

    const ImageRebuild rebuilt = rebuild_with_members(image, chain, module, patched, contents);
    const bool module_member = member == chain.system || member == chain.system_tail;
    if (module_member) expect(rebuilt.refusal.has_value(), "a member of the module is refused as a member");
    check_rebuilt(image, chain, rebuilt, contents, !rebuilt.refusal && rebuilt.module != module.module);

    if (edit.kind & 8) {
        const ImageRebuild readd_way = rebuild_image(image, chain, module, patched);
        check_rebuilt(image, chain, readd_way, {}, true);
        if (!module_member && (edit.kind & 4)) {
            const ImageRebuild general = rebuild_with_members(image, chain, module, patched, {});
            expect(general.refusal.has_value() == readd_way.refusal.has_value() &&
                       (general.refusal || general.module == module.module || general.image == readd_way.image),
                   "with the module changed and no member, the general rebuild is readd's");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzInput input{std::string_view(reinterpret_cast<const char*>(bytes), size)};
    Edit edit;
    edit.member = input.byte();
    edit.kind = input.byte();
    edit.at = input.u16();
    edit.count = input.u16();
    check_rebuild(sparse_image(input.rest), edit);
    return 0;
}
