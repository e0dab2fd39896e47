#include "programs/rk/original_file.hpp"

#include <filesystem>
#include <system_error>

#include "programs/common/new_file.hpp"

const char* const original_name = "original.tmp";

MaybeRefusal write_original(std::string_view module) {
    const std::optional<WriteFailure> failure = write_new_file(original_name, module, Existing::replace);
    if (!failure) return std::nullopt;
    remove_original();
    if (failure->kind == WriteFailure::cannot_write) return Refusal{"cannot write original.tmp"};
    return Refusal{"cannot replace original.tmp"};
}

void remove_original() {
    std::error_code error;
    std::filesystem::remove(original_name, error);
}
