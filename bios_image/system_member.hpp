#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/byte_string.hpp"
#include "base/refusal.hpp"
#include "lzh/lzh_member.hpp"

// The system BIOS member of an image and, when the module is split, its
// second part.

// True for the member loaded at 5000:0000.
bool loads_as_system(const lzh::MemberHeader& header);

struct SystemMemberSearch {
    std::optional<lzh::MemberHeader> system;  // the first sound system member of system_places
    // The first of system_places whose header looks like a member but is not sound.
    std::size_t damaged_place = 0;
    std::optional<ByteString> damage;         // why that header is not sound
};

SystemMemberSearch find_system_member(std::string_view image);

// True when `part`, at offset 0, loads right after `main`, at 0x20000:
// together they are the module.
bool is_second_part(const lzh::MemberHeader& main, const lzh::MemberHeader& part);

// The second part of the module whose main member is `main`, if the image has one.
std::optional<lzh::MemberHeader> second_part(std::string_view image, const lzh::MemberHeader& main);

struct JoinedModule {
    ByteString module;
    std::size_t main_size = 0;  // bytes from the main member; the rest from the second part
    bool second_failed = false; // which part `refusal` is about
    std::optional<Refusal> refusal;  // the codec's reason a part does not decode
};

// The module decoded from its main member, and its second part appended.
JoinedModule join_module(std::string_view image, const lzh::MemberHeader& main, const lzh::MemberHeader* second,
                         std::size_t largest_main, std::size_t largest_second, lzh::DecodeMemo* memo = nullptr);
