#include "programs/fix/member_fixes.hpp"

#include <algorithm>
#include <span>

#include "bios_image/image_chain.hpp"
#include "korvane/fixes/block_patch.hpp"
#include "korvane/fixes/fix_decision.hpp"

namespace {

struct OtherMember {
    ByteString name;
    ByteString content;
};

// The members besides the system module, decoded, by chain index.
std::map<std::size_t, OtherMember> other_members(const ByteString& image, lzh::DecodeMemo* memo) {
    std::map<std::size_t, OtherMember> members;
    const ImageChain chain = walk_chain(image);
    if (chain.refusal) return members;
    for (std::size_t m = 0; m < chain.members.size(); ++m) {
        if (m == chain.system || m == chain.system_tail) continue;
        MemberContent decoded = decode_member_content(image, chain, m, memo);
        if (!decoded.refusal) members[m] = {chain.members[m].name, std::move(decoded.content)};
    }
    return members;
}

}  // namespace

std::vector<MemberFault> member_faults(const ByteString& image, const std::vector<BlockSet>& sets,
                                       lzh::DecodeMemo* memo) {
    std::vector<MemberFault> faults;
    for (const auto& [member, other] : other_members(image, memo)) {
        const ByteString& content = other.content;
        for (std::size_t row : member_rows) {
            MemberFault fault{member, other.name, row, {}, {}};
            for (const BlockSet& set : sets) {
                if (decide_fix(FixTable[row], content, set.search_block(row)).applies)
                    fault.fixing_sets.push_back(set.name);
                else if (content.find(set.replacement_block(row)) != ByteString::npos)
                    fault.patched_by.push_back(set.name);
            }
            if (!fault.fixing_sets.empty()) fault.patched_by.clear();
            if (!fault.fixing_sets.empty() || !fault.patched_by.empty()) faults.push_back(std::move(fault));
        }
    }
    return faults;
}

std::map<std::size_t, ByteString> member_fixes(const ByteString& image, const BlockSet& set, lzh::DecodeMemo* memo) {
    std::map<std::size_t, ByteString> fixed;
    for (auto& [member, other] : other_members(image, memo)) {
        ByteString& content = other.content;
        bool changed = false;
        for (std::size_t row : member_rows) {
            const FixDecision decision = decide_fix(FixTable[row], content, set.search_block(row));
            if (!decision.applies) continue;
            apply_block(std::span<char>(content.data(), content.size()), decision.write_position,
                        set.replacement_block(row));
            changed = true;
        }
        if (changed) fixed[member] = content;
    }
    return fixed;
}
