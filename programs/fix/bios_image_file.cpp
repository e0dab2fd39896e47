#include "programs/fix/bios_image_file.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/arguments.hpp"
#include "programs/fix/rebuild_check.hpp"
#include "programs/fix/refusal.hpp"
#include "bios_image/system_module.hpp"

namespace {

// The images readd rebuilds are at most 1 MiB.
constexpr std::uintmax_t largest_image = 1024 * 1024;

}  // namespace

ByteString read_small_file(const std::filesystem::path& path, const char* what) {
    const ByteString name = platform::text_of_path(path);
    std::error_code error;
    if (!std::filesystem::exists(path, error)) refuse(name + ": no such file");
    if (!std::filesystem::is_regular_file(path, error)) refuse(name + ": not a file");
    if (std::filesystem::file_size(path, error) > largest_image)
        refuse(name + ": larger than 1 MiB, not " + what);
    std::ifstream in(path, std::ios::binary);
    ByteString bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) refuse(name + ": cannot be read");
    return bytes;
}

BiosImageFile bios_image_of(ByteString bytes, const ByteString& name) {
    BiosImageFile image;
    image.bytes = std::move(bytes);
    const ByteString not_ours = name + ": not a BIOS image of the kind korvane-fix reads: ";
    if (image.bytes.empty()) refuse(not_ours + "the file is empty");
    // One decode: readd's, where readd can rebuild the image, and rk.com's
    // (which needs no whole chain) for an image that can only be checked.
    RebuildBase base = rebuild_base(image.bytes);
    image.rebuild_refusal = std::move(base.refusal);
    if (!image.rebuild_refusal) {
        image.chain = std::move(base.chain);
        image.module = std::move(base.module.module);
        image.main_size = base.module.main_size;
        return image;
    }
    if (!is_lzh_image(image.bytes)) refuse(not_ours + "no LZH member at offset 0 or 20000h");
    DecodedModule decoded = decode_system_module(image.bytes);
    if (decoded.refusal) refuse(not_ours + decoded.refusal->why);
    image.module = std::move(decoded.module);
    return image;
}

BiosImageFile read_bios_image(const std::filesystem::path& path) {
    return bios_image_of(read_small_file(path, "a BIOS image"), platform::text_of_path(path));
}

DecodedModule decoded_module(const BiosImageFile& image) { return {image.module, image.main_size, std::nullopt}; }
