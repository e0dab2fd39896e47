#pragma once

#include <string_view>

#include "bios_image/image_chain.hpp"

// The system BIOS module of an image, decoded without walking the member
// chain: the system member and its second part are all it needs, so a
// damaged member elsewhere does not keep it from the module. rk.com
// extracts the module so, and korvane-fix checks an image it cannot
// rebuild so; readd walks the chain first (decode_system_module with the
// chain, in image_chain.hpp). Both join the parts with join_module.

// True when the file is an LZH image at all: a member header stands at
// one of the places where images keep their system member.
bool is_lzh_image(std::string_view file);

// The decoded module, joined from its two members when it is split, at
// most largest_module bytes in all; or why the image gives none.
DecodedModule decode_system_module(std::string_view image);
