#pragma once

#include <utility>

#include "base/refusal.hpp"

// korvane-fix refuses with the record rk.com and readd use. Its steps are
// nested deeper than theirs (a check inside a fix inside a list of images),
// so a refusal travels up to the image's loop as an exception, where it is
// shown as theirs are.
[[noreturn]] inline void refuse(ByteString why) { throw Refusal{std::move(why)}; }
