#include "lzh/match_finder.hpp"

#include "lzh/lh5_format.hpp"

namespace lzh {

namespace {

constexpr unsigned hash_bits = 16;

unsigned hash3(const unsigned char* at) {
    std::uint32_t value = (std::uint32_t{at[0]} << 16) | (std::uint32_t{at[1]} << 8) | at[2];
    return (value * 2654435761u) >> (32 - hash_bits);
}

}  // namespace

MatchList find_matches(std::string_view text, unsigned chain_limit) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    constexpr std::int32_t none = -1;
    std::vector<std::int32_t> head(std::size_t{1} << hash_bits, none);
    std::vector<std::int32_t> previous(size, none);
    MatchList list;
    list.first.reserve(size + 1);
    for (std::size_t i = 0; i < size; ++i) {
        list.first.push_back(static_cast<std::uint32_t>(list.matches.size()));
        if (i + min_match > size) continue;
        unsigned hash = hash3(data + i);
        const std::size_t longest = size - i < max_match ? size - i : max_match;
        std::size_t best = min_match - 1;
        unsigned tries = 0;
        for (std::int32_t j = head[hash]; j != none && tries < chain_limit; j = previous[static_cast<std::size_t>(j)]) {
            const std::size_t back = i - static_cast<std::size_t>(j);
            if (back > window_size) break;
            ++tries;
            const unsigned char* a = data + i;
            const unsigned char* b = data + j;
            if (b[best] != a[best]) continue;
            std::size_t length = 0;
            while (length < longest && a[length] == b[length]) ++length;
            if (length > best) {
                best = length;
                list.matches.push_back({static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(back - 1)});
                if (length == longest) break;
            }
        }
        previous[i] = head[hash];
        head[hash] = static_cast<std::int32_t>(i);
    }
    list.first.push_back(static_cast<std::uint32_t>(list.matches.size()));
    return list;
}

}  // namespace lzh
