// LZH member headers: what we build parses back and lhasa reads it; the
// parser checks what it must and finds the data after extended headers.

#include <gtest/gtest.h>

#include "tests/support/lhasa_oracle.hpp"
#include "tests/support/sample_data.hpp"
#include "tests/support/synthetic_image.hpp"
#include "lzh/crc16.hpp"
#include "lzh/lh5_encoder.hpp"
#include "lzh/lzh_member.hpp"

namespace {

lzh::MemberHeader system_like(const char* method = "-lh5-") {
    lzh::MemberHeader like;
    like.method = method;
    like.load_segment = 0x5000;
    like.attribute = 0x20;
    like.name = "original.bin";
    like.os_id = 0x20;
    return like;
}

std::string member_of(const std::string& data, const char* method = "-lh5-") {
    std::string packed = std::string(method) == "-lh0-" ? data : lzh::encode_lh5(data);
    return lzh::build_member(system_like(method), static_cast<std::uint32_t>(data.size()), lzh::crc16(data), packed);
}

TEST(LzhMember, WhatWeBuildParsesBackAndDecodes) {
    const std::string data = text_like(5000, 8);
    const std::string image = member_of(data) + std::string("\0\0", 2);
    lzh::ParsedMember parsed = lzh::parse_member(image, 0);
    ASSERT_EQ(parsed.fault, "");
    EXPECT_EQ(parsed.header.method, "-lh5-");
    EXPECT_EQ(parsed.header.header_size, 27u + 12u);
    EXPECT_EQ(parsed.header.original_size, data.size());
    EXPECT_EQ(parsed.header.load_segment, 0x5000);
    EXPECT_EQ(parsed.header.name, "original.bin");
    EXPECT_EQ(lzh::member_end(parsed.header), image.size() - 2);
    lzh::DecodedMember decoded = lzh::decode_member(image, parsed.header, 1 << 20);
    EXPECT_EQ(decoded.fault, "");
    EXPECT_TRUE(decoded.data == data);
}

TEST(LzhMember, LhasaReadsOurMembers) {
    const std::string text = text_like(40000, 1);
    const std::string stored = "stored as it is";
    const std::string archive = member_of(text) + member_of(stored, "-lh0-") + std::string(1, '\0');
    std::vector<LhasaEntry> entries = lhasa_read_archive(archive);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "original.bin");
    EXPECT_EQ(entries[0].method, "-lh5-");
    EXPECT_EQ(entries[0].crc, lzh::crc16(text));
    EXPECT_TRUE(entries[0].data == text);
    EXPECT_EQ(entries[1].method, "-lh0-");
    EXPECT_EQ(entries[1].data, stored);
}

TEST(LzhMember, AMethodStringAloneIsNoMember) {
    std::string fake = std::string("\x25\x00-lh5-", 7) + std::string(40, 'x');
    EXPECT_FALSE(lzh::looks_like_member(fake, 0));  // level byte is not 1
    fake[20] = 1;
    fake[21] = 100;  // a name longer than the header
    EXPECT_FALSE(lzh::looks_like_member(fake, 0));
    EXPECT_FALSE(lzh::looks_like_member(std::string_view("\x25\x00-lh5-", 7), 0));  // too short
    EXPECT_TRUE(lzh::looks_like_member(member_of("abc"), 0));
}

TEST(LzhMember, ParserFindsTheDataAfterExtendedHeaders) {
    const std::string data = text_like(3000, 2);
    std::string image = member_of(data);
    const std::size_t header_size = static_cast<unsigned char>(image[0]) + 2u;
    // A 6-byte extended header between the base header and the data.
    const std::string extended = std::string("\x40\x20\x00\x00", 4) + std::string("\0\0", 2);
    image[header_size - 2] = 6;
    image.insert(header_size, extended);
    std::uint32_t packed = static_cast<std::uint32_t>(image.size() - header_size);
    for (int k = 0; k < 4; ++k) image[7 + k] = static_cast<char>((packed >> (8 * k)) & 0xFF);
    fix_header_sum(image, 0);
    lzh::ParsedMember parsed = lzh::parse_member(image, 0);
    ASSERT_EQ(parsed.fault, "");
    EXPECT_EQ(parsed.header.extended_size, 6u);
    lzh::DecodedMember decoded = lzh::decode_member(image, parsed.header, 1 << 20);
    EXPECT_EQ(decoded.fault, "");
    EXPECT_TRUE(decoded.data == data);
}

TEST(LzhMember, ParserRefusesBrokenHeaders) {
    const std::string good = member_of(text_like(3000, 5));
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* fault;
    };
    const Case cases[] = {
        {"header_sum", [](std::string& m) { m[1] = static_cast<char>(m[1] + 1); }, "member header sum is wrong"},
        {"cut_in_header", [](std::string& m) { m.resize(30); }, "member header runs past the end of the file"},
        {"cut_in_data", [](std::string& m) { m.resize(m.size() - 1); }, "packed size runs past the end"},
        {"extended_header_past_end",
         [](std::string& m) {
             m[m[0] + 0] = '\xF0';
             m[m[0] + 1] = '\x7F';
             fix_header_sum(m, 0);
         },
         "extended header runs past the end of the file"},
    };
    for (const Case& c : cases) {
        std::string image = good;
        c.damage(image);
        EXPECT_NE(lzh::parse_member(image, 0).fault.find(c.fault), std::string::npos) << c.name;
    }
}

TEST(LzhMember, DecodeChecksSizeMethodAndCrc) {
    const std::string data = text_like(3000, 6);
    struct Case {
        const char* name;
        std::function<void(lzh::MemberHeader&)> change;
        const char* fault;
    };
    const Case cases[] = {
        {"crc", [](lzh::MemberHeader& h) { h.crc ^= 1; }, "CRC-16 of the decoded data does not match"},
        {"too_large", [](lzh::MemberHeader& h) { h.original_size = 2 << 20; }, "above the limit"},
        {"method", [](lzh::MemberHeader& h) { h.method = "-lh6-"; }, "method -lh6- is not supported"},
        {"longer_original", [](lzh::MemberHeader& h) { h.original_size += 40; }, "compressed data is damaged"},
        {"stored_size", [](lzh::MemberHeader& h) { h.method = "-lh0-"; }, "packed and original sizes differ"},
    };
    const std::string image = member_of(data);
    for (const Case& c : cases) {
        lzh::MemberHeader header = lzh::parse_member(image, 0).header;
        c.change(header);
        lzh::DecodedMember decoded = lzh::decode_member(image, header, 1 << 20);
        EXPECT_NE(decoded.fault.find(c.fault), std::string::npos) << c.name << ": " << decoded.fault;
        EXPECT_TRUE(decoded.data.empty()) << c.name;
    }
}

TEST(LzhMember, TheMemoAnswersOnlyForWhatWasDecoded) {
    const std::string data = text_like(3000, 6);
    const std::string member = member_of(data);
    const lzh::MemberHeader header = lzh::parse_member(member, 0).header;
    lzh::DecodeMemo memo;
    ASSERT_EQ(lzh::decode_member(member, header, 1 << 20, &memo).fault, "");

    // The same member elsewhere in another image is answered from the memo.
    const std::string elsewhere = std::string(100, '\xFF') + member;
    const lzh::MemberHeader moved = lzh::parse_member(elsewhere, 100).header;
    const lzh::DecodedMember again = lzh::decode_member(elsewhere, moved, 1 << 20, &memo);
    EXPECT_EQ(again.fault, "");
    EXPECT_TRUE(again.data == data);
    EXPECT_EQ(memo.size(), 1u);

    // Anything the decode reads that differs is decoded, and answers as a
    // decode without the memo does.
    std::string damaged = member;
    damaged[lzh::data_offset(header) + 40] ^= 0x10;
    lzh::MemberHeader other_crc = header;
    other_crc.crc ^= 1;
    lzh::MemberHeader longer = header;
    longer.original_size += 40;
    struct Case {
        const char* name;
        const std::string& image;
        lzh::MemberHeader header;
        std::size_t limit;
    };
    const Case cases[] = {
        {"damaged_data", damaged, header, 1 << 20},
        {"other_crc", member, other_crc, 1 << 20},
        {"longer_original", member, longer, 1 << 20},
        {"lower_limit", member, header, 1000},
    };
    for (const Case& c : cases) {
        const lzh::DecodedMember plain = lzh::decode_member(c.image, c.header, c.limit);
        const lzh::DecodedMember memoized = lzh::decode_member(c.image, c.header, c.limit, &memo);
        EXPECT_NE(plain.fault, "") << c.name;
        EXPECT_EQ(memoized.fault, plain.fault) << c.name;
        EXPECT_TRUE(memoized.data == plain.data) << c.name;
    }
    EXPECT_EQ(memo.size(), 1u + std::size(cases));
}

}  // namespace
