#include "programs/common/whole_file.hpp"

#include <fstream>
#include <system_error>

WholeFileRead read_whole_file(const std::filesystem::path& path, std::uintmax_t cap, ByteString& bytes) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return WholeFileRead::missing;
    if (!std::filesystem::is_regular_file(path, error)) return WholeFileRead::not_a_file;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return WholeFileRead::unreadable;
    if (size > cap) return WholeFileRead::too_large;
    std::ifstream in(path, std::ios::binary);
    bytes.assign(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return WholeFileRead::unreadable;
    return WholeFileRead::read;
}
