#include "tests/support/rebuild_check.hpp"

#include <algorithm>

#include "tests/support/lhasa_oracle.hpp"
#include "base/hex_digits.hpp"
#include "bios_image/image_chain.hpp"
#include "programs/readd/image_rules.hpp"

namespace {

std::string member_data(const std::string& image, const lzh::MemberHeader& header) {
    return image.substr(lzh::data_offset(header), lzh::data_size(header));
}

std::string lhasa_module(const std::string& image, const ImageChain& chain) {
    std::string module;
    for (std::size_t m : {chain.system, chain.system_tail}) {
        if (m == no_member) continue;
        const lzh::MemberHeader& header = chain.members[m];
        if (header.method == "-lh0-") {
            module += member_data(image, header);
            continue;
        }
        std::optional<std::string> part = lhasa_decode(member_data(image, header), "-lh5-", header.original_size);
        if (!part) return "(lhasa could not decode the member at " + hex_offset(header.offset) + ")";
        module += *part;
    }
    return module;
}

}  // namespace

std::vector<std::string> rebuild_faults(const std::string& original, const std::string& rebuilt,
                                        const std::string& expected_module) {
    std::vector<std::string> faults;
    if (rebuilt.size() != original.size()) return {"the rebuilt image has another size"};
    const ImageChain before = walk_chain(original), after = walk_chain(rebuilt);
    if (after.refusal) return {"rebuilt chain: " + after.refusal->why};
    if (after.members.size() != before.members.size()) faults.push_back("the rebuilt chain holds another number of members");
    if (after.closing != before.closing) faults.push_back("the rebuilt chain closes a member by another byte (0x00 or 0xFF)");

    DecodedModule ours = decode_system_module(rebuilt, after);
    if (ours.refusal || ours.module != expected_module)
        faults.push_back("our decoder does not give the expected module " + (ours.refusal ? ours.refusal->why : ""));
    if (lhasa_module(rebuilt, after) != expected_module) faults.push_back("lhasa does not give the expected module");

    const std::vector<Rule> rules_before = image_rules(original), rules_after = image_rules(rebuilt);
    for (std::size_t r = 0; r < rules_before.size(); ++r)
        if (rules_before[r].held && !rules_after[r].held) faults.push_back(std::string("rule broken: ") + rules_before[r].name);

    // Bytes that may differ: the segments, old and new extent, and C3, C7.
    std::vector<bool> chain_byte(original.size(), false);
    for (std::size_t s = 0; s < before.segments.size() && s < after.segments.size(); ++s)
        for (std::size_t at = before.segments[s].start; at < std::max(before.segments[s].end, after.segments[s].end); ++at)
            chain_byte[at] = true;
    chain_byte[before.blocks.c3_place] = chain_byte[before.blocks.c3_place + 1] = true;
    for (std::size_t at = 0; at < original.size(); ++at)
        if (!chain_byte[at] && original[at] != rebuilt[at]) {
            faults.push_back("byte " + hex_offset(at) + " outside the chain changed");
            break;
        }
    return faults;
}
