#pragma once

#include <filesystem>

#include "base/byte_string.hpp"
#include "base/refusal.hpp"
#include "bios_image/image_chain.hpp"

// A BIOS image as korvane-fix reads it: the file and its decoded system
// BIOS module, the one korvane patches, decoded once.
struct BiosImageFile {
    ByteString bytes;
    ByteString module;
    ImageChain chain;              // as readd walks it, when there is no rebuild refusal
    std::size_t main_size = 0;     // module bytes from the main member; the rest from its second part
    MaybeRefusal rebuild_refusal;  // why readd could not rebuild it (see rebuild_check.hpp)
};

// Refused, naming the file, when it cannot be read or is not an LZH image
// of the kind rk.com extracts. memo, when given, keeps what was decoded.
MaybeRefusal read_bios_image(const std::filesystem::path& path, BiosImageFile& image, lzh::DecodeMemo* memo = nullptr);

// The same for the bytes of a file of that name.
MaybeRefusal bios_image_of(ByteString bytes, const ByteString& name, BiosImageFile& image,
                           lzh::DecodeMemo* memo = nullptr);

// The module as readd decoded it, for readd's rebuild.
DecodedModule decoded_module(const BiosImageFile& image);

// The whole file; refused when it is missing, unreadable or above 1 MiB.
MaybeRefusal read_small_file(const std::filesystem::path& path, const char* what, ByteString& bytes);
