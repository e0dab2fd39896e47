#include "programs/fix/member_fixes.hpp"

#include <algorithm>
#include <span>

#include "bios_image/image_chain.hpp"
#include "korvane/fixes/block_patch.hpp"
#include "korvane/fixes/fix_decision.hpp"
#include "lzh/lzh_member.hpp"

namespace {

// The members besides the system module, decoded.
std::map<std::size_t, ByteString> other_members(const ByteString& image) {
    std::map<std::size_t, ByteString> contents;
    const ImageChain chain = walk_chain(image);
    if (chain.refusal) return contents;
    for (std::size_t m = 0; m < chain.members.size(); ++m) {
        if (m == chain.system || m == chain.system_tail) continue;
        lzh::DecodedMember decoded = lzh::decode_member(image, chain.members[m], largest_part);
        if (decoded.fault.empty()) contents[m] = std::move(decoded.data);
    }
    return contents;
}

ByteString name_of(const ByteString& image, std::size_t member) {
    return walk_chain(image).members[member].name;
}

}  // namespace

std::vector<MemberFault> member_faults(const ByteString& image, const std::vector<BlockSet>& sets) {
    std::vector<MemberFault> faults;
    for (const auto& [member, content] : other_members(image)) {
        for (std::size_t row : member_rows) {
            MemberFault fault{member, name_of(image, member), row, {}, {}};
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

std::map<std::size_t, ByteString> member_fixes(const ByteString& image, const BlockSet& set) {
    std::map<std::size_t, ByteString> fixed;
    for (auto& [member, content] : other_members(image)) {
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
