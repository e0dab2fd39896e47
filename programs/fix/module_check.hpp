#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "base/byte_string.hpp"
#include "korvane/fixes/fix_table.hpp"
#include "programs/fix/block_sets.hpp"
#include "programs/fix/member_fixes.hpp"
#include "programs/fix/own_patches.hpp"

// What a module holds of each fault of korvane's fix table, decided by the
// decision korvane itself makes (decide_fix) with each of our block sets.
enum class FaultState {
    present,             // a set's search block applies: korvane would patch it
    vendor_repair,       // the vendor's own repair: korvane's guard leaves it alone
    patched_by_korvane,  // a set's replacement block is in the module
    not_present,
};

struct FaultCheck {
    FaultState state = FaultState::not_present;
    ByteString form;                       // 32GB bug present: "A or B" or "C"
    std::vector<ByteString> fixing_sets;   // present: the sets that patch it
    std::vector<ByteString> patched_by;    // patched_by_korvane: whose replacement it holds
};

struct ModuleCheck {
    std::array<FaultCheck, FixTable.size()> faults;
    // Whether ab255, the one set of data/sets/sets.tsv that is safe only
    // where korvane-fix also fixes another fault, is safe on this board.
    bool ab255_safe = false;
    ByteString chosen_set;  // the set to take; empty when no set fixes anything
    PatchSurvey own_patches;  // where korvane-fix's own patches go, or went
    std::vector<MemberFault> member_faults;  // rows whose code lies in another member
};

constexpr std::size_t detection_row = 0;  // the 32GB bug
constexpr std::size_t summary_row = 1;    // 64GB bug #1


ModuleCheck check_module(const ByteString& module, const std::vector<BlockSet>& sets);

// The table's one set with a condition (ab255, 255 sectors a track): the
// set ModuleCheck::ab255_safe is about.
const SetFacts& wide_geometry_set();

// check_module, and the rows whose code the image keeps in another member,
// which korvane-fix fixes there with the set it takes.
ModuleCheck check_image(const ByteString& image, const ByteString& module, const std::vector<BlockSet>& sets,
                        lzh::DecodeMemo* memo = nullptr);

// Whether the set fixes the row somewhere: in the system module or in another member.
bool set_fixes_row(const ModuleCheck& check, std::size_t row, std::string_view set_name);

// The rows of FixTable that this set's blocks patch in the module.
std::vector<std::size_t> rows_set_fixes(const ByteString& module, const BlockSet& set);

// Whether a set may be taken for this module; empty when it may, else why not.
ByteString set_refusal(const ModuleCheck& check, const BlockSet& set);
