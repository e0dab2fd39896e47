#include "programs/fix/bios_image_file.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/arguments.hpp"
#include "programs/fix/rebuild_check.hpp"
#include "programs/fix/refusal.hpp"
#include "programs/fix/system_module_of.hpp"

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

BiosImageFile read_bios_image(const std::filesystem::path& path) {
    BiosImageFile image{read_small_file(path, "a BIOS image"), {}, std::nullopt};
    const ByteString name = platform::text_of_path(path);
    const ByteString not_ours = name + ": not a BIOS image of the kind korvane-fix reads: ";
    if (image.bytes.empty()) refuse(not_ours + "the file is empty");
    ImageModule decoded = system_module_of(image.bytes);
    if (decoded.refusal) refuse(not_ours + decoded.refusal->why);
    image.module = std::move(decoded.module);
    image.rebuild_refusal = rebuild_refusal(image.bytes);
    return image;
}
