#pragma once

#include <utility>

#include "base/byte_string.hpp"

// Why korvane-fix stops without writing anything: one line for the user.
// The same record as the refusal rk.com and readd are moving to; no file
// includes this and rk.com's headers together, so the two can meet.
struct Refusal {
    ByteString why;
};

[[noreturn]] inline void refuse(ByteString why) { throw Refusal{std::move(why)}; }
