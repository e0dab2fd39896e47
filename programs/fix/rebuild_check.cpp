#include "programs/fix/rebuild_check.hpp"

#include <string>

#include "bios_image/image_chain.hpp"
#include "bios_image/image_layout.hpp"

MaybeRefusal rebuild_refusal(std::string_view image) {
    if (image.size() % flash_unit != 0)
        return Refusal{"it is " + std::to_string(image.size()) + " bytes, not a whole number of 64 KiB: truncated?"};
    const ImageChain chain = walk_chain(image);
    if (chain.refusal) return chain.refusal;
    const DecodedModule module = decode_system_module(image, chain);
    if (module.refusal) return module.refusal;
    return std::nullopt;
}
