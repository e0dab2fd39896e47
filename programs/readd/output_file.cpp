#include "programs/readd/output_file.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view deleted_name = "BIOS.ROM";
constexpr std::string_view temporary_suffix = ".readd-new";

bool same_letters(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

ByteString default_output_name(const ByteString& image) {
    fs::path name = fs::path(image).filename();
    return name.stem().string() + "-fixed" + name.extension().string();
}

ByteString output_refusal(const ByteString& image, const ByteString& output) {
    std::error_code error, other;
    if (output.empty() || fs::path(output).filename().empty()) return "OUTPUT '" + output + "' names no file";
    if (same_letters(fs::path(output).filename().string(), deleted_name))
        return "OUTPUT may not be called " + ByteString(deleted_name) + " (korvane deletes that file)";
    const fs::path output_path = fs::weakly_canonical(fs::path(output), error);
    const fs::path image_path = fs::weakly_canonical(fs::path(image), other);
    if ((!error && !other && output_path == image_path) || fs::equivalent(fs::path(output), fs::path(image), error))
        return "OUTPUT is IMAGE itself: readd never writes IMAGE";
    if (fs::exists(fs::symlink_status(fs::path(output), error)))
        return "OUTPUT " + output + " exists already: readd never replaces a file";
    return {};
}

ByteString write_new_file(const ByteString& output, std::string_view bytes) {
    const fs::path target(output);
    const fs::path temporary(output + ByteString(temporary_suffix));
    std::error_code error;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            out.close();
            fs::remove(temporary, error);
            return "cannot write " + temporary.string();
        }
    }
    // A hard link fails when OUTPUT exists; file systems without links
    // (FAT) fall back to a rename after one more look.
    fs::create_hard_link(temporary, target, error);
    if (!error) {
        fs::remove(temporary, error);
        return {};
    }
    if (fs::exists(fs::symlink_status(target, error))) {
        fs::remove(temporary, error);
        return "OUTPUT " + output + " appeared while readd was writing: left as it is";
    }
    fs::rename(temporary, target, error);
    if (error) {
        fs::remove(temporary, error);
        return "cannot rename " + temporary.string() + " to " + output;
    }
    return {};
}
