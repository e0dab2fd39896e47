#include "programs/readd/output_file.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/working_folder.hpp"
#include "programs/common/new_file.hpp"

namespace fs = std::filesystem;

namespace {

// korvane deletes it at the end of a run: never write the new image there.
constexpr std::string_view deleted_name = leftover_name;

bool same_letters(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

ByteString default_output_name(const ByteString& image) {
    fs::path name = fs::path(image).filename();
    return name.stem().string() + "-fixed" + name.extension().string();
}

MaybeRefusal output_refusal(const ByteString& image, const ByteString& output) {
    std::error_code error, other;
    if (output.empty() || fs::path(output).filename().empty()) return Refusal{"OUTPUT '" + output + "' names no file"};
    if (same_letters(fs::path(output).filename().string(), deleted_name))
        return Refusal{"OUTPUT may not be called " + ByteString(deleted_name) + " (korvane deletes that file)"};
    const fs::path output_path = fs::weakly_canonical(fs::path(output), error);
    const fs::path image_path = fs::weakly_canonical(fs::path(image), other);
    if ((!error && !other && output_path == image_path) || fs::equivalent(fs::path(output), fs::path(image), error))
        return Refusal{"OUTPUT is IMAGE itself: readd never writes IMAGE"};
    if (fs::exists(fs::symlink_status(fs::path(output), error)))
        return Refusal{"OUTPUT " + output + " exists already: readd never replaces a file"};
    return std::nullopt;
}

MaybeRefusal write_output(const ByteString& output, std::string_view bytes) {
    const std::optional<WriteFailure> failure = write_new_file(output, bytes, Existing::keep);
    if (!failure) return std::nullopt;
    switch (failure->kind) {
        case WriteFailure::cannot_write: return Refusal{"cannot write " + failure->temporary};
        case WriteFailure::target_exists:
            return Refusal{"OUTPUT " + output + " appeared while readd was writing: left as it is"};
        case WriteFailure::cannot_rename: break;
    }
    return Refusal{"cannot rename " + failure->temporary + " to " + output};
}
