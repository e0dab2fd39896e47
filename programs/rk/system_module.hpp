#pragma once

#include <string_view>

#include "base/byte_string.hpp"

// The largest module we accept, decoded or already extracted.
constexpr std::size_t largest_module = 1024 * 1024;

struct SystemModule {
    ByteString module;
    ByteString fault;  // empty when module holds the decoded system BIOS
};

// True when the file is an LZH image at all: a member header stands at
// offset 0 or 0x20000, where images keep their members.
bool is_lzh_image(std::string_view file);

// The decoded system BIOS module of an LZH image: the member loaded at
// 5000:0000 at offset 0 or 0x20000, joined with the member at offset 0
// that loads right after it when the module is split in two.
SystemModule extract_system_module(std::string_view image);
