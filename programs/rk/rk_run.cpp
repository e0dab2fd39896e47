#include "programs/rk/rk_run.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "base/working_folder.hpp"
#include "programs/common/whole_file.hpp"
#include "programs/rk/original_file.hpp"
#include "bios_image/image_layout.hpp"
#include "bios_image/system_module.hpp"

namespace {

// Larger files are neither images nor modules; don't read them whole.
constexpr std::uintmax_t largest_file = 16 * 1024 * 1024;

// "rk.com modbin IMAGE !{ESC}y", as korvane starts it.
ByteString usage() {
    return ByteString(extraction_program) + " " + ByteString(extraction_tool) + " IMAGE " +
           ByteString(extraction_keys);
}

// Every refusal leaves no original.tmp, not even one from an earlier image.
int end_refused(const Refusal& refusal) {
    remove_original();
    return show_refusal(std::cerr, extraction_program, refusal);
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

// The file's content, or why it cannot serve.
MaybeRefusal read_whole(const ByteString& path, ByteString& content) {
    switch (read_whole_file(std::filesystem::path(path), largest_file, content)) {
    case WholeFileRead::missing:
    case WholeFileRead::not_a_file:
        return Refusal{path + ": cannot be read (no such file)"};
    case WholeFileRead::too_large:
        return Refusal{path + ": larger than 16 MiB, not a BIOS image"};
    case WholeFileRead::unreadable:
        return Refusal{path + ": cannot be read"};
    case WholeFileRead::read:
        break;
    }
    return std::nullopt;
}

}  // namespace

int run_rk(const std::vector<ByteString>& words) {
    if (words.size() < 3 || words[1] != extraction_tool || words.back() != extraction_keys)
        return end_refused(Refusal{"usage: " + usage()});
    if (words.size() == 3) return end_refused(Refusal{"no image file named (usage: " + usage() + ")"});
    const ByteString image = image_path_of(words);
    ByteString content;
    if (MaybeRefusal refusal = read_whole(image, content)) return end_refused(*refusal);

    ByteString module;
    if (is_lzh_image(content)) {
        DecodedModule extracted = decode_system_module(content);
        if (extracted.refusal) return end_refused(Refusal{image + ": " + extracted.refusal->why});
        module = std::move(extracted.module);
    } else {
        if (content.size() > largest_module)
            return end_refused(Refusal{image + ": no LZH member, and larger than 1 MiB for an extracted module"});
        module = std::move(content);
    }
    if (MaybeRefusal refusal = write_original(module)) return end_refused(*refusal);
    return 0;
}
