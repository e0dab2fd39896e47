#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/byte_string.hpp"
#include "base/refusal.hpp"

// Keeps the module's own zero sums M1 and M2 where the original kept them:
// a change inside M2's range is balanced at M2's last byte (which restores
// M1 too), any other change in M1's range at M1's last byte.

struct BalancedByte {
    const char* sums;  // which sums the byte restores
    std::size_t at;
    unsigned was, now;
};

struct Balanced {
    ByteString module;
    std::vector<BalancedByte> set;
    std::optional<Refusal> refusal;  // when balancing is needed but not possible
};

// original: the image's module; patched: original.tmp. A split module is
// balanced joined, so the byte lands in whichever part holds it; the
// rebuild then packs both parts again.
Balanced balance_module(std::string_view original, std::string_view patched);
