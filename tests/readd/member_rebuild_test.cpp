// The rebuild with other members than the system member changed, on images
// we make and on every real image (skipped without them): one byte of a
// member's content changed, a member grown, one grown past its segment's
// room, and the refusals. Each result is read back with our decoder and
// with lhasa's, member by member, against the original image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>

#include "base/byte_sum.hpp"
#include "base/hex_digits.hpp"
#include "bios_image/image_chain.hpp"
#include "bios_image/image_layout.hpp"
#include "bios_image/image_sums.hpp"
#include "lzh/crc16.hpp"
#include "lzh/lzh_member.hpp"
#include "programs/readd/image_rebuild.hpp"
#include "tests/support/fixture_image.hpp"
#include "tests/support/in_parallel.hpp"
#include "tests/support/lhasa_oracle.hpp"
#include "tests/support/real_images.hpp"
#include "tests/support/rebuild_check.hpp"
#include "tests/support/unpackable_bytes.hpp"

namespace {

using Contents = std::map<std::size_t, std::string>;

// The walked chain and the module decoded through it travel together, because the rebuild calls
// take both next to the image they came from.
struct Original {
    ImageChain chain;
    DecodedModule module;
};

// The module is decoded only from a chain that was accepted. After a refused chain the module is
// just default-made, so a caller has to look at chain.refusal as well as module.refusal.
Original walked(const std::string& image) {
    Original original{walk_chain(image), {}};
    if (!original.chain.refusal) original.module = decode_system_module(image, original.chain);
    return original;
}

// What lhasa's archive reader (which checks the header sum too) and its
// decoder make of one member on its own.
std::vector<std::string> lhasa_faults(const std::string& member, const lzh::MemberHeader& header, const std::string& content) {
    std::vector<std::string> faults;
    // A zero byte where the next header size would stand ends an LZH archive. A member cut out of
    // its image lacks that mark, so one is added for the reader.
    const std::vector<LhasaEntry> entries = lhasa_read_archive(member + std::string(1, '\0'));
    // Any other count ends the check here, as the comparisons below need exactly one entry to look
    // at.
    if (entries.size() != 1) return {"lhasa's reader finds " + std::to_string(entries.size()) + " members in it"};
    const LhasaEntry& entry = entries.front();
    // The header's method, the length and the CRC-16 are held against the content the test asked
    // for, so a header that agrees only with its own wrong data still shows up.
    if (entry.method != header.method || entry.length != content.size() || entry.crc != lzh::crc16(content))
        faults.push_back("lhasa's reader reads another method, length or CRC-16");
    if (entry.data != content) faults.push_back("lhasa's reader gives other content");
    // A second route for packed members: lhasa's decoder gets the packed data alone, cut off after
    // the header and the extended headers. Members of another method are judged by the reader's
    // result above.
    if (header.method == "-lh5-") {
        const std::optional<std::string> decoded = lhasa_decode(
            std::string_view(member).substr(header.header_size + header.extended_size), "-lh5-", content.size());
        if (!decoded || *decoded != content) faults.push_back("lhasa's decoder gives other content");
    }
    return faults;
}

// Everything a rebuild with new member contents must show, judged on its
// own: what rebuild_faults judges for the module, the same chain in the same
// places of the order, each changed member in its original header decoding
// (ours and lhasa's) to its new content, every other member byte for byte
// the original's (the system member's too when the module is the same), C1
// as the image had it then, and 0xFF over what a segment held beyond its
// new end. Each fault is one line.
std::vector<std::string> member_faults(const std::string& original, const std::string& rebuilt, const Contents& contents,
                                       const std::string& expected_module, bool module_changed) {
    // A rebuild that already fails the general rules is reported with those faults alone; the
    // member checks would only repeat them in other words.
    std::vector<std::string> faults = rebuild_faults(original, rebuilt, expected_module);
    if (!faults.empty()) return faults;
    const ImageChain before = walk_chain(original), after = walk_chain(rebuilt);
    // The loop over the segments indexes the rebuilt chain with the original's numbers, so another
    // count has to return here and not merely add a fault.
    if (after.segments.size() != before.segments.size() || after.system != before.system ||
        after.system_tail != before.system_tail)
        return {"the rebuilt chain has other segments or another system member"};
    for (std::size_t s = 0; s < before.segments.size(); ++s) {
        // The end is left out of this comparison on purpose: new content may move it, while the
        // start and the list of members must stay.
        if (after.segments[s].start != before.segments[s].start || after.segments[s].members != before.segments[s].members)
            faults.push_back("segment " + std::to_string(s) + " starts elsewhere or holds other members");
        // This runs only for a segment that became shorter. With an old end of 9000h and a new one
        // of 8FF0h it looks at 16 bytes; for a segment that grew or kept its end it makes no pass.
        for (std::size_t at = after.segments[s].end; at < before.segments[s].end; ++at)
            if (rebuilt[at] != '\xFF') {
                faults.push_back("byte " + hex_offset(at) + " after the shrunk segment is not 0xFF");
                // One line per segment is enough, or a large stale area would give a fault for
                // every byte.
                break;
            }
    }
    for (std::size_t m = 0; m < before.members.size(); ++m) {
        const lzh::MemberHeader &old_header = before.members[m], &header = after.members[m];
        const std::string what = "member " + std::to_string(m) + " (" + old_header.name + "): ";
        // Packed size, length and CRC-16 are missing from this list because new content changes
        // them. The CRC-16 of a changed member is checked further down against its content.
        if (header.method != old_header.method || header.name != old_header.name ||
            header.load_segment != old_header.load_segment || header.load_offset != old_header.load_offset ||
            header.attribute != old_header.attribute || header.os_id != old_header.os_id || header.level != old_header.level)
            faults.push_back(what + "another header");
        // A split module lives in two members, and both may be packed anew when the module
        // changes, so both are excused from the byte comparison in that case.
        const bool module_member = m == before.system || m == before.system_tail;
        const auto content = contents.find(m);
        if (content == contents.end()) {
            // Comparing the whole member covers header and packed data at once: packing the same
            // content again into other bytes counts as a fault here.
            if ((!module_member || !module_changed) && member_bytes(rebuilt, header) != member_bytes(original, old_header))
                faults.push_back(what + "changed");
            continue;
        }
        // Members of the module are changed through the module argument, so finding one among the
        // contents means that the caller's expectations are mixed up.
        if (module_member) faults.push_back(what + "a member of the module among the contents");
        const lzh::DecodedMember ours = lzh::decode_member(rebuilt, header, largest_part);
        if (!ours.fault.empty() || ours.data != content->second)
            faults.push_back(what + "our decoder gives other content " + ours.fault);
        if (header.crc != lzh::crc16(content->second)) faults.push_back(what + "another CRC-16 in the header");
        // lhasa gets the member cut out of the rebuilt image, so its verdict does not depend on
        // the rest of the chain.
        for (const std::string& fault : lhasa_faults(member_bytes(rebuilt, header), header, content->second))
            faults.push_back(what + fault);
    }
    const lzh::MemberHeader& system = after.members[after.system];
    // The cast keeps a byte of 80h or more from becoming a huge unsigned number through sign
    // extension, which would fail the comparison below.
    const unsigned c1 = static_cast<unsigned char>(rebuilt[c1_place(system)]);
    // C1 is computed from the packed bytes of the system member. If the module changed, it must
    // match the newly packed member; if not, the original's byte must be carried over, even where
    // that byte did not match its member.
    const unsigned expected_c1 = module_changed ? c1_value(member_bytes(rebuilt, system))
                                                : static_cast<unsigned char>(original[c1_place(before.members[before.system])]);
    if (c1 != expected_c1) faults.push_back("C1 is " + hex_digits(c1, 2) + "h, not " + hex_digits(expected_c1, 2) + "h");
    return faults;
}

// One byte of the member's content changed (the same one every time).
std::string one_byte_changed(std::string content) {
    // Flipping the lowest bit always gives a different byte and leaves the length alone. For 13
    // bytes of content it is byte 6 that changes. The content must hold at least one byte.
    content[content.size() / 2] = static_cast<char>(content[content.size() / 2] ^ 0x01);
    return content;
}

// The fixtures: the usual layout (system member, awardext.rom), and a
// split module (its second part, acpitbl.bin, then the system member and
// awardext.rom at 20000h).
struct Layout {
    const char* name;
    FixtureShape shape;
    std::size_t member;          // the member changed: awardext.rom
    std::size_t grown, segment;  // the member grown, and its segment: the first before the system member's, if any
};

// In the first two layouts member 1 is both the one changed and the one grown, in the single
// segment 0. In the split one the order is second part (0), acpitbl.bin (1), system member (2),
// awardext.rom (3), so growing member 1 pushes segment 0 towards the segment at 20000h.
const Layout layouts[] = {
    {"Usual", {}, 1, 1, 0},
    {"NoZeroAfterLast", {.zero_after_last = false}, 1, 1, 0},
    {"Split", {.split_at = 0xC000}, 3, 1, 0},
};

// GoogleTest finds this by argument-dependent lookup and prints the layout's name in messages, not
// the raw bytes of the struct.
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

// The members are built in the order they are declared, and original reads fixture.image, so
// fixture has to stay first. GoogleTest makes a new object for each test, so no test sees
// another's changes.
class MemberRebuild : public ::testing::TestWithParam<Layout> {
  protected:
    FixtureImage fixture = fixture_image(3, GetParam().shape);
    Original original = walked(fixture.image);

    // A fatal failure in SetUp keeps the test body from running, so the tests can use the chain
    // and the module without checking them again.
    void SetUp() override { ASSERT_FALSE(original.chain.refusal || original.module.refusal); }

    // The check is an EXPECT because ASSERT can only be used in functions returning void. A
    // refused member therefore fails the test but still hands back its content field.
    std::string content(std::size_t member) const {
        const MemberContent decoded = decode_member_content(fixture.image, original.chain, member);
        EXPECT_FALSE(decoded.refusal) << decoded.refusal->why;
        return decoded.content;
    }
    // Passing fixture.module as the module means "module unchanged"; a patched copy asks for the
    // system member to be packed anew as well.
    ImageRebuild rebuild(const Contents& contents, const std::string& module) const {
        return rebuild_with_members(fixture.image, original.chain, original.module, module, contents);
    }
};

TEST_P(MemberRebuild, ExactlyTheChangedMemberChanges) {
    const Contents contents{{GetParam().member, one_byte_changed(content(GetParam().member))}};
    const ImageRebuild rebuilt = rebuild(contents, fixture.module);
    ASSERT_FALSE(rebuilt.refusal) << rebuilt.refusal->why;
    EXPECT_EQ(rebuilt.module, fixture.module);
    // One packed member shows that the others were copied over and not packed again. C1 follows
    // from the system member, so it must also stay.
    EXPECT_EQ(rebuilt.packed.size(), 1u);
    EXPECT_EQ(rebuilt.c1.now, rebuilt.c1.was);
    for (const std::string& fault : member_faults(fixture.image, rebuilt.image, contents, fixture.module, false))
        ADD_FAILURE() << fault;
}

TEST_P(MemberRebuild, AGrownMemberPushesItsSegmentsEnd) {
    // The change goes at the end of the old content, and the added bytes are meant to gain nothing
    // from packing, so that the growth of the packed member can be predicted.
    const Contents contents{{GetParam().grown, content(GetParam().grown) + unpackable_bytes(1500, 7)}};
    const ImageRebuild rebuilt = rebuild(contents, fixture.module);
    ASSERT_FALSE(rebuilt.refusal) << rebuilt.refusal->why;
    for (const std::string& fault : member_faults(fixture.image, rebuilt.image, contents, fixture.module, false))
        ADD_FAILURE() << fault;
    // Strictly more than 1500: the appended bytes alone must show up in full in the segment's end.
    EXPECT_GT(rebuilt.segment_ends[GetParam().segment], original.chain.segments[GetParam().segment].end + 1500);
}

// The module and a member at once: the system member as readd packs it,
// with C1 set as readd sets it.
TEST_P(MemberRebuild, TheModuleAndAMemberTogether) {
    std::string patched = fixture.module;
    // A change at this offset needs no balancing byte, which is why the patched module itself can
    // serve as the expected module below.
    patched[0x4321] = static_cast<char>(patched[0x4321] ^ 0x5A);
    const Contents contents{{GetParam().member, one_byte_changed(content(GetParam().member))}};
    const ImageRebuild rebuilt = rebuild(contents, patched);
    ASSERT_FALSE(rebuilt.refusal) << rebuilt.refusal->why;
    for (const std::string& fault : member_faults(fixture.image, rebuilt.image, contents, patched, true))
        ADD_FAILURE() << fault;
    // The two images differ in awardext.rom, so they can't be compared whole. Only the system
    // member's bytes are, each found through a fresh walk of its own image.
    const ImageRebuild readd_way = rebuild_image(fixture.image, original.chain, original.module, patched);
    ASSERT_FALSE(readd_way.refusal) << readd_way.refusal->why;
    const ImageChain ours = walk_chain(rebuilt.image), readds = walk_chain(readd_way.image);
    EXPECT_EQ(member_bytes(rebuilt.image, ours.members[ours.system]),
              member_bytes(readd_way.image, readds.members[readds.system]));
}

// Without any member content, the module changed: readd's own image.
TEST_P(MemberRebuild, WithoutMembersItIsReaddsImage) {
    std::string patched = fixture.module;
    // This offset lies where a change has to be balanced, unlike 4321h in the test before; hence
    // the one entry expected in balanced.
    patched[0x1F234] = static_cast<char>(patched[0x1F234] ^ 0x5A);
    const ImageRebuild general = rebuild({}, patched);
    const ImageRebuild readd_way = rebuild_image(fixture.image, original.chain, original.module, patched);
    ASSERT_FALSE(general.refusal || readd_way.refusal);
    EXPECT_TRUE(general.image == readd_way.image);
    EXPECT_EQ(general.c1.at, readd_way.c1.at);
    EXPECT_EQ(general.balanced.size(), 1u);
}

// Nothing changed: the image comes back as it was, C1, C3 and C7 included.
TEST_P(MemberRebuild, NothingChangedGivesTheImageBack) {
    const ImageRebuild rebuilt = rebuild({}, fixture.module);
    ASSERT_FALSE(rebuilt.refusal) << rebuilt.refusal->why;
    EXPECT_TRUE(rebuilt.image == fixture.image);
    // No packed member means the equality came from copying the old bytes, not from a packer that
    // happened to produce them again.
    EXPECT_TRUE(rebuilt.packed.empty());
}

// A C1 the image did not keep stays as it was while the system member does.
TEST_P(MemberRebuild, AnUnkeptC1StaysWhileTheSystemMemberDoes) {
    std::string image = fixture.image;
    const std::size_t c1 = c1_place(original.chain.members[original.chain.system]);
    // Adding 1 gives another value for every byte, FFh becoming 00h, so C1 surely no longer is
    // what the fixture put there.
    image[c1] = static_cast<char>(image[c1] + 1);
    // The altered image is walked afresh, so that the chain and module handed to the rebuild
    // belong to the image they are used with.
    const Original changed = walked(image);
    const Contents contents{{GetParam().member, one_byte_changed(content(GetParam().member))}};
    const ImageRebuild rebuilt = rebuild_with_members(image, changed.chain, changed.module, fixture.module, contents);
    ASSERT_FALSE(rebuilt.refusal) << rebuilt.refusal->why;
    // The old offset still points at C1 in the rebuilt image, because the changed member comes
    // after the system member in each of the layouts.
    EXPECT_EQ(rebuilt.image[c1], image[c1]);
    for (const std::string& fault : member_faults(image, rebuilt.image, contents, fixture.module, false)) ADD_FAILURE() << fault;
}

TEST_P(MemberRebuild, AMemberGrownPastItsRoomIsRefusedAndNothingMade) {
    const std::size_t segment = GetParam().segment;
    const std::size_t room = segment_limit(original.chain, segment) - original.chain.segments[segment].end;
    // The margin holds even if the old content packed down to nothing. With 100 bytes of room and
    // a packed size of 40, 141 bytes are appended; the member could give up 40 and gain 100, which
    // is one byte too few.
    const std::size_t past = room + original.chain.members[GetParam().grown].packed_size + 1;
    const ImageRebuild rebuilt = rebuild({{GetParam().grown, content(GetParam().grown) + unpackable_bytes(past, 9)}}, fixture.module);
    ASSERT_TRUE(rebuilt.refusal);
    EXPECT_NE(rebuilt.refusal->why.find("does not fit"), std::string::npos) << rebuilt.refusal->why;
    // A refusal must leave the image empty, so that a half-made one can't be taken for a result.
    EXPECT_TRUE(rebuilt.image.empty());
}

// The layout alone, with member bytes of a chosen length: a segment ends
// at its limit, and not one byte beyond.
TEST_P(MemberRebuild, ASegmentGrowsUpToItsLimitAndNoFurther) {
    const std::size_t member = GetParam().grown, segment = GetParam().segment;
    const std::size_t limit = segment_limit(original.chain, segment);
    // The longest member that still fits is the old one plus the free bytes behind the segment's
    // end: 500 bytes with 300 free gives 800.
    const std::size_t fits =
        member_bytes(fixture.image, original.chain.members[member]).size() + limit - original.chain.segments[segment].end;
    // A run of 'M' is no real member. rebuild_chain lays out the bytes it is given, so the result
    // is judged by its segment end alone and not walked or decoded.
    const RebuiltChain laid = rebuild_chain(fixture.image, original.chain, {{member, std::string(fits, 'M')}});
    ASSERT_FALSE(laid.refusal) << laid.refusal->why;
    EXPECT_EQ(laid.segment_ends[segment], limit);
    // One byte more has to tip it over, which pins the limit exactly where the member of the
    // maximum length passed.
    const RebuiltChain over = rebuild_chain(fixture.image, original.chain, {{member, std::string(fits + 1, 'M')}});
    ASSERT_TRUE(over.refusal);
    EXPECT_NE(over.refusal->why.find("does not fit"), std::string::npos) << over.refusal->why;
    EXPECT_TRUE(over.image.empty());
}

// The layout's name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Layouts, MemberRebuild, ::testing::ValuesIn(layouts),
                         [](const auto& info) { return std::string(info.param.name); });

// The refusals, each before anything is made.
struct Refused {
    // The split layout gives four members, 0 and 2 holding the module and 1 and 3 not, so each
    // kind of wrong index can be tried on one image.
    FixtureImage fixture = fixture_image(4, FixtureShape{.split_at = 0xC000});
    // Must stay below fixture, whose image it walks while the object is being built.
    Original original = walked(fixture.image);
    ImageRebuild rebuild(const Contents& contents) const {
        return rebuild_with_members(fixture.image, original.chain, original.module, fixture.module, contents);
    }
};

// The ASSERT leaves only this helper, so after one case that was not refused the calling test goes
// on with its next ones. The expected words may stand anywhere in the reason.
void expect_refused(const ImageRebuild& rebuilt, const std::string& says) {
    ASSERT_TRUE(rebuilt.refusal) << "not refused: " << says;
    EXPECT_NE(rebuilt.refusal->why.find(says), std::string::npos) << rebuilt.refusal->why;
    EXPECT_TRUE(rebuilt.image.empty());
}

TEST(MemberRebuildRefuses, TheModulesOwnMembersAndMembersNotInTheChain) {
    const Refused refused;
    // Without an accepted chain the cases below would be refused for some other reason than the
    // one they are about.
    ASSERT_FALSE(refused.original.chain.refusal);
    expect_refused(refused.rebuild({{2, "x"}}), "the member original.tmp at 20000h holds the system BIOS module");
    expect_refused(refused.rebuild({{0, "x"}}), "the member original.tmp at 0h holds the system BIOS module");
    // Index 4 is the first one outside a chain of members 0 to 3, the edge where an off-by-one
    // would show.
    expect_refused(refused.rebuild({{4, "x"}}), "no member 4 in the chain (it holds 4)");
    // One byte above the limit, in content that would pack very small: the limit is on the
    // content's length and not on its packed size.
    expect_refused(refused.rebuild({{1, std::string(largest_part + 1, 'x')}}), "above the limit");
}

// The header of awardext.rom (member 1 of the usual fixture) changed as
// given, laid into the chain again.
std::string with_header_of_member_1(const FixtureImage& fixture, const std::function<void(std::string&)>& change) {
    const ImageChain chain = walk_chain(fixture.image);
    std::string member = member_bytes(fixture.image, chain.members[1]);
    // The change works on the whole member, header and packed data, and may alter its length,
    // since the chain is laid out again afterwards.
    change(member);
    // Byte 1 is the sum of the header bytes from offset 2 on, as many as byte 0 says. It has to be
    // set after the change, or the walk would meet a header whose sum is wrong.
    member[1] = static_cast<char>(sum8(std::string_view(member).substr(2, static_cast<unsigned char>(member[0]))));
    return rebuild_chain(fixture.image, chain, {{1, member}}).image;
}

TEST(MemberRebuildRefuses, AMemberWithExtendedHeaders) {
    const FixtureImage fixture = fixture_image(5);
    const std::string image = with_header_of_member_1(fixture, [](std::string& member) {
        // Byte 0 does not count itself or the sum byte, hence the 2 added to get the offset where
        // the base header ends.
        const std::size_t header_size = static_cast<unsigned char>(member[0]) + 2u;
        member[header_size - 2] = 6;  // one extended header of 6 bytes, then none
        // The length is given because the literal contains zero bytes; without it the string would
        // end after the first two.
        member.insert(header_size, std::string("\x40\x20\x00\x00\x00\x00", 6));
        // In a level 1 header the packed size also covers the extended headers, so the field takes
        // everything behind the base header and grows by the 6 bytes inserted.
        const std::uint32_t packed = static_cast<std::uint32_t>(member.size() - header_size);
        // The field is four bytes at offset 7, lowest byte first: 1234h is stored as 34 12 00 00.
        for (int k = 0; k < 4; ++k) member[7 + k] = static_cast<char>(packed >> (8 * k));
    });
    const Original original = walked(image);
    ASSERT_FALSE(original.chain.refusal) << original.chain.refusal->why;
    // Makes sure the walk accepted the member and saw the 6 bytes, so the refusal below is about
    // the extended headers and not about a damaged image.
    ASSERT_EQ(original.chain.members[1].extended_size, 6u);
    // Reading such a member works; it is putting new content into it that is refused.
    const MemberContent content = decode_member_content(image, original.chain, 1);
    ASSERT_FALSE(content.refusal) << content.refusal->why;
    const ImageRebuild rebuilt = rebuild_with_members(image, original.chain, original.module, fixture.module,
                                                      {{1, one_byte_changed(content.content)}});
    expect_refused(rebuilt, "has extended headers");
    expect_refused(rebuilt, "the member awardext.rom at " + hex_offset(original.chain.members[1].offset));
}

TEST(MemberRebuildRefuses, AMethodOtherThanLh5AndLh0) {
    const FixtureImage fixture = fixture_image(5);
    // The method's five characters start at offset 2, so byte 5 is the digit: "-lh5-" turns into
    // "-lh6-" while the packed data stays as it was.
    const std::string image = with_header_of_member_1(fixture, [](std::string& member) { member[5] = '6'; });
    const Original original = walked(image);
    ASSERT_FALSE(original.chain.refusal) << original.chain.refusal->why;
    expect_refused(rebuild_with_members(image, original.chain, original.module, fixture.module, {{1, "new"}}),
                   "method -lh6- is not supported");
    // Unlike the member with extended headers, this one can't be read either.
    EXPECT_TRUE(decode_member_content(image, original.chain, 1).refusal);
}

TEST(DecodeMemberContent, GivesEachMembersContentAndRefusesAnIndexBeyond) {
    const FixtureImage fixture = fixture_image(6, FixtureShape{.split_at = 0xC000});
    const ImageChain chain = walk_chain(fixture.image);
    ASSERT_FALSE(chain.refusal);
    // Chain order is not module order: the first C000h bytes of the module are in member 2 and the
    // rest in member 0.
    EXPECT_EQ(decode_member_content(fixture.image, chain, 2).content, fixture.module.substr(0, 0xC000));
    EXPECT_EQ(decode_member_content(fixture.image, chain, 0).content, fixture.module.substr(0xC000));
    EXPECT_EQ(decode_member_content(fixture.image, chain, 3).content.substr(0, 13), "extension ROM");
    const MemberContent beyond = decode_member_content(fixture.image, chain, 4);
    ASSERT_TRUE(beyond.refusal);
    EXPECT_EQ(beyond.refusal->why, "no member 4 in the chain (it holds 4)");
}

// The real images, side by side: every member that is not the module's
// with one byte of its content changed; the member named awardext.rom (or
// else the first that is not the module's) grown by half its segment's
// room, and grown past it.
struct RealCount {
    // rebuilds counts attempts, refused ones too. awardext counts the images in which the member
    // chosen to be grown bears that name.
    std::size_t rebuilds = 0, members_changed = 0, awardext = 0;
    std::vector<std::string> faults;
};

// The name is compared without regard to case, since the images may spell it either way.
bool is_awardext(const lzh::MemberHeader& header) {
    std::string name = header.name;
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    return name == "awardext.rom";
}

// Gives no_member for a member that no segment lists, which must not be used as an index into the
// segments.
std::size_t segment_of(const ImageChain& chain, std::size_t member) {
    for (std::size_t s = 0; s < chain.segments.size(); ++s)
        if (std::count(chain.segments[s].members.begin(), chain.segments[s].members.end(), member)) return s;
    return no_member;
}

RealCount real_image_faults(const RealImage& real) {
    RealCount count;
    // Faults are collected as text with the image's name in front and reported by the test at the
    // end, as this function runs on several threads.
    auto fault = [&](const std::string& what) { count.faults.push_back(real.file + ": " + what); };
    const std::string image = load_bytes(real.path);
    const Original original = walked(image);
    if (original.chain.refusal || original.module.refusal) {
        fault("not walked or decoded");
        return count;
    }
    const ImageChain& chain = original.chain;
    std::size_t chosen = no_member;
    std::map<std::size_t, std::string> contents;
    for (std::size_t m = 0; m < chain.members.size(); ++m) {
        // In an unsplit module system_tail is no_member, which equals no index, so just the system
        // member is skipped.
        if (m == chain.system || m == chain.system_tail) continue;
        const MemberContent content = decode_member_content(image, chain, m);
        if (content.refusal) {
            // A member that can't be decoded is a fault, but the others are still tried. It stays
            // out of contents and so can't be chosen for growing either.
            fault(content.refusal->why);
            continue;
        }
        contents[m] = content.content;
        // The first candidate is taken, then replaced once by a member named awardext.rom; a later
        // one of that name changes nothing. The test for no_member must come first, or chosen
        // would index members before it is set.
        if (chosen == no_member || (is_awardext(chain.members[m]) && !is_awardext(chain.members[chosen]))) chosen = m;
    }
    // Every rebuild starts from the original image, so the changes don't add up and a fault
    // belongs to one member.
    for (const auto& [m, content] : contents) {
        const Contents changed{{m, one_byte_changed(content)}};
        const ImageRebuild rebuilt = rebuild_with_members(image, chain, original.module, original.module.module, changed);
        ++count.rebuilds;
        ++count.members_changed;
        if (rebuilt.refusal) {
            fault("member " + std::to_string(m) + ": " + rebuilt.refusal->why);
            continue;
        }
        for (const std::string& f : member_faults(image, rebuilt.image, changed, original.module.module, false))
            fault("member " + std::to_string(m) + " (" + chain.members[m].name + "): " + f);
    }
    // An image holding nothing but the module ends here, since everything below needs a chosen
    // member.
    if (chosen == no_member) return count;
    count.awardext += is_awardext(chain.members[chosen]);

    const std::size_t segment = segment_of(chain, chosen);
    const std::size_t room = segment_limit(chain, segment) - chain.segments[segment].end;
    // Half the room leaves slack in case our packing of the old content comes out longer than the
    // image's own.
    const Contents grown{{chosen, contents[chosen] + unpackable_bytes(room / 2, 21)}};
    const ImageRebuild rebuilt = rebuild_with_members(image, chain, original.module, original.module.module, grown);
    ++count.rebuilds;
    if (rebuilt.refusal) {
        fault("grown by " + std::to_string(room / 2) + ": " + rebuilt.refusal->why);
    } else {
        for (const std::string& f : member_faults(image, rebuilt.image, grown, original.module.module, false))
            fault("grown by " + std::to_string(room / 2) + ": " + f);
    }
    // Past the room even if our packing of the rest gained all of its packed size.
    const std::size_t past = room + chain.members[chosen].packed_size + 1;
    const ImageRebuild too_large = rebuild_with_members(image, chain, original.module, original.module.module,
                                                        {{chosen, contents[chosen] + unpackable_bytes(past, 22)}});
    ++count.rebuilds;
    // All three must hold: refused, for lack of room, and without an image. The refusal is tested
    // first because its reason exists only then.
    if (!too_large.refusal || too_large.refusal->why.find("does not fit") == std::string::npos || !too_large.image.empty())
        fault("grown past its room: not refused as not fitting" + (too_large.refusal ? ": " + too_large.refusal->why : ""));

    // The module and awardext.rom together, against readd's own way.
    std::string patched = original.module.module;
    // As in the fixture test, a byte is taken whose change needs no balancing: member_faults below
    // expects exactly this module.
    patched[0x7777] = static_cast<char>(patched[0x7777] ^ 0x01);
    const Contents both{{chosen, one_byte_changed(contents[chosen])}};
    const ImageRebuild together = rebuild_with_members(image, chain, original.module, patched, both);
    const ImageRebuild readd_way = rebuild_image(image, chain, original.module, patched);
    const ImageRebuild module_only = rebuild_with_members(image, chain, original.module, patched, {});
    // Counted before the check, so that refused rebuilds are in the total as well.
    count.rebuilds += 3;
    if (together.refusal || readd_way.refusal || module_only.refusal) {
        fault("with the module: refused");
        return count;
    }
    for (const std::string& f : member_faults(image, together.image, both, patched, true)) fault("with the module: " + f);
    const ImageChain new_chain = walk_chain(together.image);
    // The packed bytes are compared and not the decoded module, because two packings can differ
    // and still decode alike.
    if (member_bytes(together.image, new_chain.members[chain.system]) !=
        member_bytes(readd_way.image, walk_chain(readd_way.image).members[chain.system]))
        fault("with the module: the system member is not packed as readd packs it");
    // With no member content given, nothing else may differ, so here the whole images are
    // compared.
    if (module_only.image != readd_way.image) fault("the module alone: not readd's image");
    return count;
}

TEST(MemberRebuildRealImages, EveryMemberChangedInTurnAndOneGrown) {
    const std::vector<RealImage> images = real_images();
    SKIP_WITHOUT_REAL_IMAGES(images);
    RealCount total;
    std::mutex lock;
    // The rebuilds of an image run without the lock, which is held just while its counts and
    // faults are added. The order of the faults therefore depends on which image is done first.
    for_each_in_parallel(images.size(), [&](std::size_t i) {
        RealCount found = real_image_faults(images[i]);
        std::lock_guard<std::mutex> hold(lock);
        total.rebuilds += found.rebuilds;
        total.members_changed += found.members_changed;
        total.awardext += found.awardext;
        total.faults.insert(total.faults.end(), found.faults.begin(), found.faults.end());
    });
    // Failures are raised here, after all the parallel work is over, one for each fault.
    for (const std::string& fault : total.faults) ADD_FAILURE() << fault;
    std::cout << images.size() << " images, " << total.members_changed << " members changed in turn, awardext.rom grown in "
              << total.awardext << ", " << total.rebuilds << " rebuilds, " << total.faults.size() << " faults\n";
}

}  // namespace
