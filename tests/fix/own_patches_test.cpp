/*
 * Tests the byte patterns, the patches korvane-fix makes itself, and the disk size a fixed board
 * is said to reach. The modules are built from the patches' own patterns: a refusal, a packet
 * check that jumps to it, and the routine under test at fixed offsets. Each test then spoils or
 * changes one part of that arrangement. The survey comes first throughout, since apply_own_patches
 * works from the places it found in the same module.
 */
#include <gtest/gtest.h>

#include <string>

#include "programs/fix/block_sets.hpp"
#include "programs/fix/byte_pattern.hpp"
#include "programs/fix/disk_reach.hpp"
#include "programs/fix/module_check.hpp"
#include "programs/fix/own_patches.hpp"
#include "loaded.hpp"

namespace {

const std::vector<BlockSet>& shipped_sets() {
    static const std::vector<BlockSet> sets = shipped_sets_loaded();
    return sets;
}

// The pattern's bytes, its ".." and "??" the given filler (the image's own bytes).
ByteString instance_of(std::string_view text, char filler) {
    ByteString bytes;
    // A cast of the known byte, not a number: every pattern position gives exactly one byte, so
    // offsets in the pattern are offsets in the instance.
    for (const auto& byte : parse_pattern(text).bytes) bytes += byte ? static_cast<char>(*byte) : filler;
    return bytes;
}

ByteString instance_of(const BytePattern& pattern, char filler) {
    ByteString bytes;
    for (const auto& byte : pattern.bytes) bytes += byte ? static_cast<char>(*byte) : filler;
    return bytes;
}

// Where the fixtures put things: a routine in the F000 half of the module,
// the packet check before it and its refusal further down, as the boards have them.
constexpr std::size_t routine_at = 0x1BD02;
// The check starts 82h bytes before the routine, near enough for the survey to connect the two.
constexpr std::size_t check_at = 0x1BC80;
constexpr std::size_t refusal_at = 0x1B804;

// Overwrites in place, so nothing behind it moves, provided the bytes fit between `at` and the
// module's end.
void put(ByteString& module, std::size_t at, const ByteString& bytes) { module.replace(at, bytes.size(), bytes); }

// The packet check at `at`, its jb near leading to `target`.
ByteString packet_check_to(std::size_t at, std::size_t target) {
    ByteString check = instance_of(packet_check, 0);
    // A near jump counts from the byte after it, modulo 64 KB. If the check ended at 1BC90h,
    // reaching 1B804h would take -48Ch, which is FB74h, stored as 74h, FBh. The unsigned
    // subtraction may wrap, which the modulo makes harmless.
    const std::size_t rel = (target - (at + check.size())) % 0x10000;
    check[check.size() - 2] = static_cast<char>(rel & 0xFF);
    check[check.size() - 1] = static_cast<char>(rel >> 8);
    return check;
}

// Without the check the refusal is still there, but no jump leads to it; with another check_target
// the jump misses it. The tests use both to get a routine that cannot be patched.
ByteString module_holding(const ByteString& code, bool with_check = true, std::size_t check_target = refusal_at) {
    ByteString module(0x20000, '\0');
    put(module, refusal_at, instance_of(packet_refusal, 0));
    if (with_check) put(module, check_at, packet_check_to(check_at, check_target));
    put(module, routine_at, code);
    return module;
}

// The reverse of packet_check_to: reads the rel16 that ends just before `end`. The casts to
// unsigned char keep bytes from 80h up from turning negative.
std::size_t near_target(const ByteString& data, std::size_t end) {
    const std::size_t rel = static_cast<unsigned char>(data[end - 2]) | static_cast<unsigned char>(data[end - 1]) << 8;
    // The target stays in the 64 KB half that holds `end`: from 1BC90h, FB74h gives 2B804h, of
    // which B804h is kept and put back into the upper half, 1B804h.
    return end / 0x10000 * 0x10000 + (end + rel) % 0x10000;
}

TEST(BytePattern, WildcardsMatchAnyByteAndAreKeptOnWrite) {
    const BytePattern pattern = parse_pattern("66 F7 .. 59");
    ASSERT_EQ(pattern.bytes.size(), 4u);
    EXPECT_FALSE(pattern.bytes[2].has_value());
    // The length is given because the data holds a zero byte, at which a plain literal would end.
    const ByteString data("\x01\x66\xF7\x00\x59\x66\xF7\xAB\x59\x66\xF7", 11);
    EXPECT_EQ(pattern_matches(data, pattern), (std::vector<std::size_t>{1, 5}));
    ByteString written = data;
    write_pattern(written, 5, parse_pattern(".. 90 ?? 90"));
    // From 66 F7 AB 59 the two wildcards keep 66 and AB, and only the second and fourth bytes
    // become 90.
    EXPECT_EQ(written.substr(5, 4), ByteString("\x66\x90\xAB\x90", 4));
    EXPECT_EQ(parse_pattern(".. 90 ?? 90").worked_out, (std::vector<std::size_t>{2}));
    EXPECT_FALSE(matches_at(data, 9, pattern));  // runs past the end
}

// The search jumps between candidates of the first known byte: it must
// find every offset a test at each offset finds, at the edges too.
TEST(BytePattern, FindsWhatATestAtEveryOffsetFinds) {
    ByteString data;
    unsigned seed = 7;
    for (int i = 0; i < 3000; ++i) {
        // A fixed seed gives the same data on every run, and with just four byte values short
        // patterns match often.
        seed = seed * 1103515245 + 12345;
        data += static_cast<char>("AB\x00\xFF"[(seed >> 16) % 4]);
    }
    // The first known byte stands at the front, behind one or two wildcards, or nowhere, in which
    // case there is no byte to jump to.
    for (const char* text : {"41", ".. 41", ".. .. 42 41", "41 .. 41", "00 FF 41", "..", ".. ..", "FF"}) {
        SCOPED_TRACE(text);
        const BytePattern pattern = parse_pattern(text);
        for (const ByteString& sample : {data, data.substr(0, 1), data.substr(0, 2), ByteString()}) {
            std::vector<std::size_t> every;
            // Goes on to the offset just past the last byte, where no pattern fits, so the empty
            // sample is tested as well.
            for (std::size_t at = 0; at <= sample.size(); ++at)
                if (matches_at(sample, at, pattern)) every.push_back(at);
            EXPECT_EQ(pattern_matches(sample, pattern), every);
        }
    }
}

TEST(OwnPatches, EachPatchBoundsItsRoutineThroughTheBoardsRefusalAndASecondRunFindsNothing) {
    for (const OwnPatch& patch : own_patches) {
        SCOPED_TRACE(std::string(patch.name));
        const BytePattern code = parse_pattern(patch.code);
        const BytePattern replacement = parse_pattern(patch.replacement);
        // The replacement must lie inside the matched code, or patching would overwrite bytes the
        // pattern never checked.
        ASSERT_LE(patch.replaced_at + replacement.bytes.size(), code.bytes.size());
        ASSERT_EQ(replacement.worked_out.size(), 2u);  // one rel16
        // The wildcards stand for bytes that differ between boards, so neither the match nor the
        // patch may depend on their values.
        for (char filler : {'\x00', '\x5A', '\xFF'}) {
            const ByteString module = module_holding(instance_of(patch.code, filler));
            const PatchSurvey before = survey_own_patches(module);
            ASSERT_EQ(before.places.size(), 1u);
            EXPECT_EQ(before.places[0].state, PatchState::unpatched);
            EXPECT_EQ(before.places[0].at, routine_at);
            EXPECT_EQ(before.places[0].refusal, refusal_at);
            EXPECT_TRUE(before.unknown_marks.empty());
            EXPECT_TRUE(all_patchable(before));

            const ByteString after = apply_own_patches(module, before);
            const std::size_t start = routine_at + patch.replaced_at;
            // The last worked-out position is the high byte of the rel16, so one past it is where
            // the jump counts from. The jump written must land on the board's own refusal.
            EXPECT_EQ(near_target(after, start + replacement.worked_out.back() + 1), refusal_at);
            for (std::size_t i = 0; i < code.bytes.size(); ++i) {
                const std::size_t at = routine_at + i;
                const bool replaced = at >= start && at < start + replacement.bytes.size();
                // Within the routine, only the replacement's span may differ; the two comparisons
                // after the loop cover the module before and after it.
                if (!replaced) {
                    EXPECT_EQ(after[at], module[at]) << "byte " << i << " outside the replacement";
                }
            }
            EXPECT_EQ(after.substr(0, routine_at), module.substr(0, routine_at));
            EXPECT_EQ(after.substr(routine_at + code.bytes.size()), module.substr(routine_at + code.bytes.size()));

            // The patched routine must be recognised as such, neither taken for unpatched nor
            // reported as an unknown mark, and applying the patches again must change nothing.
            const PatchSurvey again = survey_own_patches(after);
            ASSERT_EQ(again.places.size(), 1u);
            EXPECT_EQ(again.places[0].state, PatchState::patched);
            EXPECT_FALSE(any_unpatched(again));
            EXPECT_TRUE(again.unknown_marks.empty());
            EXPECT_EQ(apply_own_patches(after, again), after);
        }
    }
}

TEST(OwnPatches, ARoutineWithoutTheRefusalItNeedsIsNotPatched) {
    for (const OwnPatch& patch : own_patches) {
        SCOPED_TRACE(std::string(patch.name));
        const ByteString code = instance_of(patch.code, 0);
        // No packet check before it; one that jumps somewhere else; one too far away.
        ByteString far = module_holding(code, false);
        // This check jumps to the right refusal but starts 8 bytes farther from the routine than
        // packet_check_reach, so only the distance can rule it out.
        put(far, routine_at - packet_check_reach - 8, packet_check_to(routine_at - packet_check_reach - 8, refusal_at));
        for (const ByteString& module : {module_holding(code, false), module_holding(code, true, refusal_at + 1), far}) {
            const PatchSurvey survey = survey_own_patches(module);
            ASSERT_EQ(survey.places.size(), 1u);
            EXPECT_EQ(survey.places[0].state, PatchState::no_refusal);
            EXPECT_FALSE(all_patchable(survey));
            // The routine is still found and reported; applying the patches must leave the module
            // as it was, without a jump to a wrong place.
            EXPECT_EQ(apply_own_patches(module, survey), module);
        }
    }
}

TEST(OwnPatches, AMarkInCodeOfAnotherShapeIsNotPatched) {
    std::vector<ByteString> modules;
    for (std::string_view mark : wrong_address_marks) modules.push_back(module_holding(instance_of(mark, 0)));
    for (const OwnPatch& patch : own_patches) {  // the routine with its first byte changed
        ByteString code = instance_of(patch.code, 0);
        // Flipping one bit always changes the byte, so the whole pattern no longer matches while
        // the mark inside the routine remains.
        code[0] = static_cast<char>(code[0] ^ 0x01);
        modules.push_back(module_holding(code));
    }
    for (const ByteString& module : modules) {
        const PatchSurvey survey = survey_own_patches(module);
        // The code is known to hold the mark but not to be a routine a patch fits, so it must be
        // reported, and the module must not count as patchable.
        EXPECT_EQ(survey.unknown_marks.size(), 1u);
        EXPECT_TRUE(survey.places.empty());
        EXPECT_FALSE(all_patchable(survey));
    }
}

// One board after the fix: the detection block and the transfer routines it holds, the set to be
// applied, and the exact words the user is to read.
struct ReachCase {
    const char* name;
    ByteString detection;  // what the module holds of the 32GB routine
    std::vector<ByteString> int13;  // and of the extended transfer, routine after routine
    const char* set;
    ReachKind kind;
    const char* text;
};

TEST(DiskReach, WhatTheFixedBoardReachesWithEachSetAndCode) {
    const BlockSet& ab = *find_set(shipped_sets(), "ab");
    const BlockSet& c = *find_set(shipped_sets(), "c");
    // The order of own_patches matters here: the first entry serves as the CHS routine and the
    // second as the LBA one.
    const ByteString chs = instance_of(own_patches[0].code, 0);
    const ByteString lba = instance_of(own_patches[1].code, 0);
    // The routine as it looks once patched, to show that a board bounded by an earlier run gets
    // the same answer as one still to be patched.
    const ByteString bounded = instance_of(patched_pattern(own_patches[0]), 0);
    const ByteString mark = instance_of(wrong_address_marks[0], 0);
    const std::vector<ReachCase> cases{
        {"ab_patchable", ab.search_block(detection_row), {chs}, "ab", ReachKind::refused_beyond,
         "up to 33.8 GB; beyond, refused"},
        {"ab255_patchable", ab.search_block(detection_row), {chs}, "ab255", ReachKind::refused_beyond,
         "up to 136.9 GB; beyond, refused"},
        {"c_patchable", c.search_block(detection_row), {chs}, "c", ReachKind::refused_beyond,
         "up to 136.9 GB; beyond, refused"},
        {"with_an_lba_path", ab.search_block(detection_row), {lba, chs}, "ab", ReachKind::refused_beyond,
         "up to 33.8 GB (137.4 GB with the drive in LBA mode); beyond, refused"},
        {"already_bounded", ab.search_block(detection_row), {bounded}, "ab", ReachKind::refused_beyond,
         "up to 33.8 GB; beyond, refused"},
        {"unknown_code_around_the_mark", ab.search_block(detection_row), {mark}, "ab", ReachKind::wrong_beyond,
         "up to 33.8 GB; beyond, WRONG SECTORS (reads and writes land on other sectors)"},
        {"no_extended_transfer", ab.search_block(detection_row), {}, "ab", ReachKind::cannot_tell,
         "cannot tell from the code (no INT 13h extended read or write that korvane-fix knows)"},
        {"detection_not_ours", "", {chs}, "ab", ReachKind::refused_beyond,
         "up to the size its drive detection gives; beyond, refused"},
    };
    for (const ReachCase& r : cases) {
        SCOPED_TRACE(r.name);
        // Starts with the refusal and the packet check but no routine, so the case without an
        // extended transfer stays free of one.
        ByteString module = module_holding("");
        put(module, 0x1000, r.detection);
        std::size_t at = routine_at;
        for (const ByteString& code : r.int13) {
            put(module, at, code);
            // Routines follow each other with 8 zero bytes between them and share the one packet
            // check before them, so the last must still lie within its reach.
            at += code.size() + 8;
        }
        // The set is named by the case and need not be the one check_module would choose, so ab255
        // can be asked about on a board where it is not the choice.
        const DiskReach reach = reach_after_fix(check_module(module, shipped_sets()), r.set);
        EXPECT_EQ(reach.kind, r.kind);
        EXPECT_EQ(reach_text(reach), r.text);
    }
}

}  // namespace
