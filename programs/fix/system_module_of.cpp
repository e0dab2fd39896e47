/*
 * Tells an image with no LZH member from one whose member fails to decode: lzh_image is false only
 * in the first case, though both carry a refusal.
 */
#include "programs/fix/system_module_of.hpp"

#include "programs/rk/system_module.hpp"

ImageModule system_module_of(std::string_view image) {
    ImageModule decoded;
    decoded.lzh_image = is_lzh_image(image);
    if (!decoded.lzh_image) {
        decoded.refusal = Refusal{"no LZH member at offset 0 or 20000h"};
        return decoded;
    }
    SystemModule extracted = extract_system_module(image);
    decoded.module = std::move(extracted.module);
    decoded.refusal = std::move(extracted.refusal);
    return decoded;
}
