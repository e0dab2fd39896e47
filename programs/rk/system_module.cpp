/*
 * Finds the system BIOS module of an LZH image by looking for member headers at two fixed offsets
 * and taking the one that loads at 5000:0000. A member found at the second offset may be only the
 * first part, in which case the member at offset 0 is decoded and appended. Faults come back as a
 * refusal beside an empty module, so callers test the refusal before they use the bytes.
 */
#include "programs/rk/system_module.hpp"

#include "lzh/lzh_member.hpp"

namespace {

constexpr std::size_t member_places[] = {0, 0x20000};
constexpr std::uint32_t system_address = 0x50000;  // 5000:0000

SystemModule fault(ByteString why) { return SystemModule{{}, std::move(why)}; }

ByteString where(std::size_t offset) { return offset == 0 ? "offset 0" : "offset 20000h"; }

}  // namespace

bool is_lzh_image(std::string_view file) {
    for (std::size_t offset : member_places)
        if (lzh::looks_like_member(file, offset)) return true;
    return false;
}

SystemModule extract_system_module(std::string_view image) {
    // The system member is the one loaded at 5000:0000. The first place
    // with an unreadable header is reported if neither place has it.
    ByteString first_fault;
    for (std::size_t offset : member_places) {
        if (!lzh::looks_like_member(image, offset)) continue;
        lzh::ParsedMember parsed = lzh::parse_member(image, offset);
        if (!parsed.fault.empty()) {
            if (first_fault.empty()) first_fault = "member at " + where(offset) + ": " + parsed.fault;
            // An unreadable header does not end the search, as the other place may still hold the
            // system member.
            continue;
        }
        const lzh::MemberHeader& main = parsed.header;
        if (main.load_segment != 0x5000 || main.load_offset != 0) continue;

        lzh::DecodedMember decoded = lzh::decode_member(image, main, largest_module);
        // Here the right member is known, so a failed decode is final and the other place is not
        // tried.
        if (!decoded.fault.empty()) return fault("system BIOS member at " + where(offset) + ": " + decoded.fault);
        SystemModule result{std::move(decoded.data), {}};

        // A split module: its second part sits at offset 0 and loads right after the first.
        if (offset != 0 && lzh::looks_like_member(image, 0)) {
            lzh::ParsedMember rest = lzh::parse_member(image, 0);
            // The load addresses must join without a gap: after a first part of 10000h bytes the
            // rest must load at 60000h. Otherwise the member at 0 is taken as unrelated and the
            // first part is returned alone.
            if (rest.fault.empty() && load_address(rest.header) == system_address + result.module.size()) {
                // The second part may only use what the first left of largest_module, so the limit
                // holds for the joined module.
                lzh::DecodedMember tail =
                    lzh::decode_member(image, rest.header, largest_module - result.module.size());
                if (!tail.fault.empty())
                    return fault("second part of the system BIOS module at offset 0: " + tail.fault);
                result.module += tail.data;
            }
        }
        return result;
    }
    if (!first_fault.empty()) return fault(first_fault);
    return fault("no system BIOS member (none loads at 5000:0000 at offset 0 or 20000h)");
}
