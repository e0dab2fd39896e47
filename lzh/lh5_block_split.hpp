#pragma once

#include <cstddef>
#include <vector>

#include "lzh/lh5_tokens.hpp"

namespace lzh {

// Token indexes at which blocks start (the first is 0): chosen so that the
// blocks, each with its own codes, take few bits in all; no block holds
// more than 65535 tokens.
std::vector<std::size_t> split_blocks(const std::vector<Token>& tokens);

}  // namespace lzh
