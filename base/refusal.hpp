#pragma once

#include <optional>
#include <ostream>
#include <string_view>

#include "base/byte_string.hpp"

// Why rk.com or readd will not go on: one line, shown after the program's
// name; the run then ends with exit code 1. A step that may refuse returns
// MaybeRefusal, a record that may hold one carries `refusal`; nothing
// refused is std::nullopt, never an empty text.
struct Refusal {
    ByteString why;
};

using MaybeRefusal = std::optional<Refusal>;

// Shows "PROGRAM: why" on its own line and gives the exit code of a refusal.
int show_refusal(std::ostream& out, std::string_view program, const Refusal& refusal);
