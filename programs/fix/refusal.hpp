#pragma once

#include <utility>

#include "base/byte_string.hpp"

// Why korvane-fix stops without writing anything: one line for the user.
struct Refusal {
    ByteString why;
};

[[noreturn]] inline void refuse(ByteString why) { throw Refusal{std::move(why)}; }
