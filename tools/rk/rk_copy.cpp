#include "tools/rk/rk_copy.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

namespace {

constexpr std::uintmax_t largest_module = 1024 * 1024;

int refuse(const ByteString& why) {
    std::cerr << "rk.com: " << why << '\n';
    return 1;
}

// The extraction command splits a path with spaces into words: join them back.
ByteString image_path_of(const std::vector<ByteString>& words) {
    ByteString path;
    for (std::size_t i = 2; i + 1 < words.size(); ++i) {
        if (i > 2) path += ' ';
        path += words[i];
    }
    return path;
}

}  // namespace

int run_rk(const std::vector<ByteString>& words) {
    if (words.size() < 4 || words[1] != "modbin" || words.back() != "!{ESC}y")
        return refuse("usage: rk.com modbin IMAGE !{ESC}y");
    const ByteString image = image_path_of(words);
    std::error_code error;
    if (!std::filesystem::is_regular_file(image, error))
        return refuse(image + ": not a readable file");
    if (std::filesystem::file_size(image, error) > largest_module || error)
        return refuse(image + ": larger than 1 MiB, not an extracted module");
    std::ifstream in(image, std::ios::binary);
    ByteString module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) return refuse(image + ": cannot be read");

    // Written under a temporary name first, so original.tmp is never half-written.
    const ByteString temporary = "original.tmp.rk-new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(module.data(), static_cast<std::streamsize>(module.size()));
        if (!out.flush()) {
            std::filesystem::remove(temporary, error);
            return refuse("cannot write original.tmp");
        }
    }
    std::filesystem::rename(temporary, "original.tmp", error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return refuse("cannot replace original.tmp");
    }
    return 0;
}
