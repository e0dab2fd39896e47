#include "tools/rk/original_file.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

const char* const original_name = "original.tmp";

namespace {

const char* const temporary_name = "original.tmp.rk-new";

}  // namespace

ByteString write_original(std::string_view module) {
    std::error_code error;
    {
        std::ofstream out(temporary_name, std::ios::binary | std::ios::trunc);
        out.write(module.data(), static_cast<std::streamsize>(module.size()));
        if (!out.flush()) {
            remove_original();
            return "cannot write original.tmp";
        }
    }
    std::filesystem::rename(temporary_name, original_name, error);
    if (error) {
        remove_original();
        return "cannot replace original.tmp";
    }
    return {};
}

void remove_original() {
    std::error_code error;
    std::filesystem::remove(temporary_name, error);
    std::filesystem::remove(original_name, error);
}
