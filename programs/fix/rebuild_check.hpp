#pragma once

#include <string_view>

#include "base/refusal.hpp"
#include "bios_image/image_chain.hpp"

// Whether readd could put a patched module back into this image, whatever
// korvane patched: the checks readd makes of the image before it packs
// anything (whole 64 KiB units, the member chain as readd walks it, the
// system module as readd decodes it), with the chain and the module they
// give.
struct RebuildBase {
    ImageChain chain;
    DecodedModule module;
    MaybeRefusal refusal;  // none: readd can rebuild it
};

RebuildBase rebuild_base(std::string_view image, lzh::DecodeMemo* memo = nullptr);
