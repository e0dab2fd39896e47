/*
 * Writes the module into the current folder and turns a failed write into a one-line refusal,
 * worded by whether the new file could not be written or could not take the old one's place. On
 * either failure the old module is removed too, so a stale one cannot pass for this run's result.
 */
#include "programs/rk/original_file.hpp"

#include <filesystem>
#include <system_error>

#include "base/working_folder.hpp"
#include "programs/common/new_file.hpp"

namespace {

const ByteString module_name(module_file_name);

}  // namespace

MaybeRefusal write_original(std::string_view module) {
    const std::optional<WriteFailure> failure = write_new_file(module_name, module, Existing::replace);
    if (!failure) return std::nullopt;
    remove_original();
    if (failure->kind == WriteFailure::cannot_write) return Refusal{"cannot write " + module_name};
    return Refusal{"cannot replace " + module_name};
}

void remove_original() {
    // With an error code, remove throws nothing: an absent file is no fault, and a failed removal
    // goes unreported.
    std::error_code error;
    std::filesystem::remove(module_name, error);
}
