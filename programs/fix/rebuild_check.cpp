/*
 * Checks an image in three steps, each resting on the one before (size, chain walk, module
 * decode), and copies the first refusal met into the base's own, beside whatever chain and module
 * it has by then.
 */
#include "programs/fix/rebuild_check.hpp"

#include <string>

#include "bios_image/image_layout.hpp"

RebuildBase rebuild_base(std::string_view image, lzh::DecodeMemo* memo) {
    RebuildBase base;
    if (image.size() % flash_unit != 0) {
        base.refusal = Refusal{"it is " + std::to_string(image.size()) +
                               " bytes, not a whole number of 64 KiB: truncated?"};
        return base;
    }
    base.chain = walk_chain(image);
    if (base.chain.refusal) {
        base.refusal = base.chain.refusal;
        return base;
    }
    base.module = decode_system_module(image, base.chain, memo);
    if (base.module.refusal) base.refusal = base.module.refusal;
    return base;
}
