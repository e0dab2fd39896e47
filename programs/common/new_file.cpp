#include "programs/common/new_file.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "base/hex_digits.hpp"

namespace fs = std::filesystem;

namespace {

// 64 bits from the random device, the clock and where this run's stack
// lies: enough that two runs never pick one name.
std::uint64_t run_seed() {
    std::random_device device;
    int here = 0;
    return (std::uint64_t{device()} << 32) ^ device() ^
           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           reinterpret_cast<std::uintptr_t>(&here);
}

// TARGET.<16 hex digits>.tmp, in the target's folder, not taken yet.
fs::path temporary_name(const fs::path& target) {
    static std::uint64_t mix = run_seed();
    std::error_code error;
    fs::path name;
    do {
        mix = mix * 6364136223846793005u + 1442695040888963407u;
        name = target;
        name += "." + hex_digits(mix, 16) + ".tmp";
    } while (fs::exists(fs::symlink_status(name, error)));
    return name;
}

std::optional<PathWriteFailure> failed(WriteFailure::Kind kind, const fs::path& temporary) {
    std::error_code error;
    fs::remove(temporary, error);
    return PathWriteFailure{kind, temporary};
}

}  // namespace

std::optional<PathWriteFailure> write_new_file_at(const fs::path& target, std::string_view bytes, Existing existing) {
    const fs::path temporary = temporary_name(target);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) return failed(WriteFailure::cannot_write, temporary);
    }
    std::error_code error;
    if (existing == Existing::keep) {
        // A hard link fails when the target exists; file systems without
        // links (FAT) fall back to a rename after one more look.
        fs::create_hard_link(temporary, target, error);
        if (!error) {
            fs::remove(temporary, error);
            return std::nullopt;
        }
        if (fs::exists(fs::symlink_status(target, error))) return failed(WriteFailure::target_exists, temporary);
    }
    fs::rename(temporary, target, error);
    if (error) return failed(WriteFailure::cannot_rename, temporary);
    return std::nullopt;
}

std::optional<WriteFailure> write_new_file(const ByteString& target, std::string_view bytes, Existing existing) {
    const std::optional<PathWriteFailure> failure = write_new_file_at(fs::path(target), bytes, existing);
    if (!failure) return std::nullopt;
    return WriteFailure{failure->kind, failure->temporary.string()};
}
