#include "programs/rk/rk_run.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "programs/rk/original_file.hpp"
#include "programs/rk/system_module.hpp"

namespace {

// Larger files are neither images nor modules; don't read them whole.
constexpr std::uintmax_t largest_file = 16 * 1024 * 1024;

int refuse(const ByteString& why) {
    remove_original();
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

// Empty on success, else why the file cannot serve.
ByteString read_whole(const ByteString& path, ByteString& content) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return "cannot be read (no such file)";
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return "cannot be read";
    if (size > largest_file) return "larger than 16 MiB, not a BIOS image";
    std::ifstream in(path, std::ios::binary);
    content.assign(static_cast<std::size_t>(size), '\0');
    if (!in.read(content.data(), static_cast<std::streamsize>(size))) return "cannot be read";
    return {};
}

}  // namespace

int run_rk(const std::vector<ByteString>& words) {
    if (words.size() < 3 || words[1] != "modbin" || words.back() != "!{ESC}y")
        return refuse("usage: rk.com modbin IMAGE !{ESC}y");
    if (words.size() == 3) return refuse("no image file named (usage: rk.com modbin IMAGE !{ESC}y)");
    const ByteString image = image_path_of(words);
    ByteString content;
    if (ByteString fault = read_whole(image, content); !fault.empty()) return refuse(image + ": " + fault);

    ByteString module;
    if (is_lzh_image(content)) {
        SystemModule extracted = extract_system_module(content);
        if (!extracted.fault.empty()) return refuse(image + ": " + extracted.fault);
        module = std::move(extracted.module);
    } else {
        if (content.size() > largest_module)
            return refuse(image + ": no LZH member, and larger than 1 MiB for an extracted module");
        module = std::move(content);
    }
    if (ByteString fault = write_original(module); !fault.empty()) return refuse(fault);
    return 0;
}
