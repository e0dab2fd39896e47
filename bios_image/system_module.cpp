#include "bios_image/system_module.hpp"

#include "base/hex_digits.hpp"
#include "bios_image/image_layout.hpp"
#include "bios_image/system_member.hpp"
#include "lzh/lzh_member.hpp"

namespace {

DecodedModule refused(ByteString why) { return DecodedModule{{}, 0, Refusal{std::move(why)}}; }

ByteString where(std::size_t offset) { return offset == 0 ? "offset 0" : "offset " + hex_offset(offset); }

}  // namespace

bool is_lzh_image(std::string_view file) {
    for (std::size_t offset : system_places)
        if (lzh::looks_like_member(file, offset)) return true;
    return false;
}

DecodedModule decode_system_module(std::string_view image) {
    // Unlike readd, rk does not walk the chain: the system member and its
    // second part are all it needs. A damaged header elsewhere is reported
    // only when there is no system member.
    const SystemMemberSearch search = find_system_member(image);
    if (!search.system) {
        if (search.damage) return refused("member at " + where(search.damaged_place) + ": " + *search.damage);
        return refused("no system BIOS member (none loads at 5000:0000 at offset 0 or 20000h)");
    }
    const lzh::MemberHeader& main = *search.system;
    const std::optional<lzh::MemberHeader> second = second_part(image, main);
    // The whole module, both parts, stays within largest_module.
    const std::size_t room_left = main.original_size < largest_module ? largest_module - main.original_size : 0;
    JoinedModule joined = join_module(image, main, second ? &*second : nullptr, largest_module, room_left);
    if (joined.refusal) {
        if (joined.second_failed)
            return refused("second part of the system BIOS module at offset 0: " + joined.refusal->why);
        return refused("system BIOS member at " + where(main.offset) + ": " + joined.refusal->why);
    }
    return DecodedModule{std::move(joined.module), joined.main_size, std::nullopt};
}
