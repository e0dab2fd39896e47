#include "bios_image/system_member.hpp"

#include "bios_image/image_layout.hpp"

bool loads_as_system(const lzh::MemberHeader& header) {
    return header.load_segment == system_segment && header.load_offset == 0;
}

SystemMemberSearch find_system_member(std::string_view image) {
    SystemMemberSearch search;
    for (std::size_t place : system_places) {
        if (!lzh::looks_like_member(image, place)) continue;
        lzh::ParsedMember parsed = lzh::parse_member(image, place);
        if (!parsed.fault.empty()) {
            if (!search.damage) {
                search.damaged_place = place;
                search.damage = parsed.fault;
            }
            continue;
        }
        if (!search.system && loads_as_system(parsed.header)) search.system = parsed.header;
    }
    return search;
}

bool is_second_part(const lzh::MemberHeader& main, const lzh::MemberHeader& part) {
    return main.offset != 0 && part.offset == 0 && lzh::load_address(part) == system_address + main.original_size;
}

std::optional<lzh::MemberHeader> second_part(std::string_view image, const lzh::MemberHeader& main) {
    if (main.offset == 0 || !lzh::looks_like_member(image, 0)) return std::nullopt;
    lzh::ParsedMember parsed = lzh::parse_member(image, 0);
    if (!parsed.fault.empty() || !is_second_part(main, parsed.header)) return std::nullopt;
    return parsed.header;
}

JoinedModule join_module(std::string_view image, const lzh::MemberHeader& main, const lzh::MemberHeader* second,
                         std::size_t largest_main, std::size_t largest_second, lzh::DecodeMemo* memo) {
    JoinedModule joined;
    lzh::DecodedMember decoded = lzh::decode_member(image, main, largest_main, memo);
    if (!decoded.fault.empty()) {
        joined.refusal = Refusal{std::move(decoded.fault)};
        return joined;
    }
    joined.module = std::move(decoded.data);
    joined.main_size = joined.module.size();
    if (second) {
        lzh::DecodedMember tail = lzh::decode_member(image, *second, largest_second, memo);
        if (!tail.fault.empty()) {
            joined.second_failed = true;
            joined.refusal = Refusal{std::move(tail.fault)};
            return joined;
        }
        joined.module += tail.data;
    }
    return joined;
}
