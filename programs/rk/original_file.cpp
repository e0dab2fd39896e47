#include "programs/rk/original_file.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

const char* const original_name = "original.tmp";

namespace {

// Each run writes under a name of its own, so that two extractions at
// once in one folder never rename or remove each other's file.
const ByteString& temporary_name() {
    static const ByteString name = [] {
        std::random_device device;
        int here = 0;
        std::uint64_t mix = (std::uint64_t{device()} << 32) ^ device() ^
                            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                            reinterpret_cast<std::uintptr_t>(&here);
        std::error_code error;
        ByteString candidate;
        do {
            mix = mix * 6364136223846793005u + 1442695040888963407u;
            char digits[17];
            for (int k = 0; k < 16; ++k) digits[k] = "0123456789abcdef"[(mix >> (4 * k)) & 0xF];
            digits[16] = '\0';
            candidate = ByteString("original.tmp.") + digits + ".rk";
        } while (std::filesystem::exists(candidate, error));
        return candidate;
    }();
    return name;
}

}  // namespace

ByteString write_original(std::string_view module) {
    std::error_code error;
    {
        std::ofstream out(temporary_name(), std::ios::binary | std::ios::trunc);
        out.write(module.data(), static_cast<std::streamsize>(module.size()));
        if (!out.flush()) {
            remove_original();
            return "cannot write original.tmp";
        }
    }
    std::filesystem::rename(temporary_name(), original_name, error);
    if (error) {
        remove_original();
        return "cannot replace original.tmp";
    }
    return {};
}

void remove_original() {
    std::error_code error;
    std::filesystem::remove(temporary_name(), error);
    std::filesystem::remove(original_name, error);
}
