#pragma once

#include <cstddef>
#include <vector>

#include "lzh/lh5_tokens.hpp"

namespace lzh {

// Token indexes at which blocks start (the first is 0): chosen so that the
// blocks, each with its own codes, take few bits in all; no block holds
// more than 65535 tokens. The blocks are joined from pieces of `grain`
// tokens, and their boundaries then moved token by token.
struct BlockSplit {
    std::vector<std::size_t> starts;
    std::vector<SymbolCounts> counts;  // of each block
    std::size_t bits = 0;              // of all the blocks, as write_block writes them
};
BlockSplit split_blocks(const std::vector<Token>& tokens, std::size_t grain = 512);

}  // namespace lzh
