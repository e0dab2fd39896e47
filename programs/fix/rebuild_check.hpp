#pragma once

#include <string_view>

#include "base/refusal.hpp"

// Why readd could not put a patched module back into this image, whatever
// korvane patched: the checks readd makes of the image before it packs
// anything (whole 64 KiB units, the member chain as readd walks it, the
// system module as readd decodes it). None: it can.
MaybeRefusal rebuild_refusal(std::string_view image);
