#pragma once

#include <string_view>

#include "base/byte_string.hpp"
#include "base/refusal.hpp"

// The system BIOS module of an image as rk.com decodes it. The one place
// korvane-fix calls rk.com's decoder.
struct ImageModule {
    bool lzh_image = false;  // an LZH member stands where images keep them
    ByteString module;
    MaybeRefusal refusal;    // none when module holds the decoded module
};

ImageModule system_module_of(std::string_view image);
