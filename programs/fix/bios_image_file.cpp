#include "programs/fix/bios_image_file.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/arguments.hpp"
#include "programs/common/whole_file.hpp"
#include "programs/fix/rebuild_check.hpp"
#include "bios_image/image_layout.hpp"
#include "bios_image/system_module.hpp"

MaybeRefusal read_small_file(const std::filesystem::path& path, const char* what, ByteString& bytes) {
    const ByteString name = platform::text_of_path(path);
    switch (read_whole_file(path, largest_image, bytes)) {
    case WholeFileRead::missing:
        return Refusal{name + ": no such file"};
    case WholeFileRead::not_a_file:
        return Refusal{name + ": not a file"};
    case WholeFileRead::too_large:
        return Refusal{name + ": larger than 1 MiB, not " + what};
    case WholeFileRead::unreadable:
        return Refusal{name + ": cannot be read"};
    case WholeFileRead::read:
        break;
    }
    return std::nullopt;
}

MaybeRefusal bios_image_of(ByteString bytes, const ByteString& name, BiosImageFile& image, lzh::DecodeMemo* memo) {
    image = BiosImageFile{};
    image.bytes = std::move(bytes);
    const ByteString not_ours = name + ": not a BIOS image of the kind korvane-fix reads: ";
    if (image.bytes.empty()) return Refusal{not_ours + "the file is empty"};
    // One decode: readd's, where readd can rebuild the image, and rk.com's
    // (which needs no whole chain) for an image that can only be checked.
    RebuildBase base = rebuild_base(image.bytes, memo);
    image.rebuild_refusal = std::move(base.refusal);
    if (!image.rebuild_refusal) {
        image.chain = std::move(base.chain);
        image.module = std::move(base.module.module);
        image.main_size = base.module.main_size;
        return std::nullopt;
    }
    if (!is_lzh_image(image.bytes)) return Refusal{not_ours + "no LZH member at offset 0 or 20000h"};
    DecodedModule decoded = decode_system_module(image.bytes);
    if (decoded.refusal) return Refusal{not_ours + decoded.refusal->why};
    image.module = std::move(decoded.module);
    return std::nullopt;
}

MaybeRefusal read_bios_image(const std::filesystem::path& path, BiosImageFile& image, lzh::DecodeMemo* memo) {
    ByteString bytes;
    if (MaybeRefusal refusal = read_small_file(path, "a BIOS image", bytes)) return refusal;
    return bios_image_of(std::move(bytes), platform::text_of_path(path), image, memo);
}

DecodedModule decoded_module(const BiosImageFile& image) { return {image.module, image.main_size, std::nullopt}; }
