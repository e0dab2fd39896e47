#include "lzh/huffman_table.hpp"

namespace lzh {

HuffmanTable single_symbol_table(unsigned symbol) {
    HuffmanTable table;
    table.single_symbol = static_cast<int>(symbol);
    return table;
}

bool build_table(const std::vector<std::uint8_t>& lengths, HuffmanTable& table) {
    table = HuffmanTable{};
    std::uint64_t kraft = 0;
    for (std::uint8_t length : lengths) {
        if (length > 16) return false;
        if (length > 0) {
            ++table.count[length];
            kraft += std::uint64_t{1} << (16 - length);
        }
    }
    if (kraft > (std::uint64_t{1} << 16)) return false;
    std::uint32_t code = 0;
    std::uint32_t offset = 0;
    for (unsigned length = 1; length <= 16; ++length) {
        code = (code + table.count[length - 1]) << 1;
        if (length == 1) code = 0;
        table.first_code[length] = code;
        table.offset[length] = offset;
        offset += table.count[length];
    }
    table.symbols.resize(offset);
    std::array<std::uint32_t, 17> filled{};
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        unsigned length = lengths[symbol];
        if (length == 0) continue;
        table.symbols[table.offset[length] + filled[length]++] = static_cast<std::uint16_t>(symbol);
    }
    table.quick.assign(std::size_t{1} << quick_bits, 0);
    for (unsigned length = 1; length <= quick_bits; ++length)
        for (std::uint32_t i = 0; i < table.count[length]; ++i) {
            std::uint32_t first = (table.first_code[length] + i) << (quick_bits - length);
            std::uint16_t entry = static_cast<std::uint16_t>((length << 12) | table.symbols[table.offset[length] + i]);
            for (std::uint32_t k = 0; k < (1u << (quick_bits - length)); ++k) table.quick[first + k] = entry;
        }
    return true;
}

std::vector<std::uint16_t> canonical_codes(const std::uint8_t* lengths, std::size_t kinds) {
    std::array<std::uint32_t, 18> count{};
    for (std::size_t symbol = 0; symbol < kinds; ++symbol) ++count[lengths[symbol]];
    count[0] = 0;
    std::array<std::uint32_t, 18> next{};
    std::uint32_t code = 0;
    for (unsigned length = 1; length <= 16; ++length) {
        code = (code + count[length - 1]) << 1;
        if (length == 1) code = 0;
        next[length] = code;
    }
    std::vector<std::uint16_t> codes(kinds, 0);
    for (std::size_t symbol = 0; symbol < kinds; ++symbol)
        if (lengths[symbol] > 0) codes[symbol] = static_cast<std::uint16_t>(next[lengths[symbol]]++);
    return codes;
}

}  // namespace lzh
