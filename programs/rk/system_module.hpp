#pragma once

#include <optional>
#include <string_view>

#include "base/byte_string.hpp"
#include "base/refusal.hpp"

// The largest module we accept, decoded or already extracted.
constexpr std::size_t largest_module = 1024 * 1024;

struct SystemModule {
    ByteString module;
    std::optional<Refusal> refusal;  // why the image gives no system BIOS module
};

// True when the file is an LZH image at all: a member header stands at
// one of the places where images keep their system member.
bool is_lzh_image(std::string_view file);

// The decoded system BIOS module of an LZH image, joined from its two
// members when it is split.
SystemModule extract_system_module(std::string_view image);
