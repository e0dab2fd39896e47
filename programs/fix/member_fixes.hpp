#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "base/byte_string.hpp"
#include "lzh/lzh_member.hpp"
#include "programs/fix/block_sets.hpp"

// Faults of korvane's fix table whose code a board keeps in a member other
// than the system module: on several boards awardext.rom holds the routines
// that compute the drive's size in MB for the summary screen and for Setup,
// and the BIOS copies it to RAM and runs it from there. korvane patches the
// system module only; korvane-fix applies the same rows, with the same
// blocks, to such a member, and the image is rebuilt around it.

// The rows that may live elsewhere: the 32GB bug's drive detection is in
// the system module on every board here.
constexpr std::size_t member_rows[] = {1, 2};

struct MemberFault {
    std::size_t member = 0;              // index in the image's chain
    ByteString member_name;              // as its header names it
    std::size_t row = 0;                 // of FixTable
    std::vector<ByteString> fixing_sets; // the sets whose search block applies there
    std::vector<ByteString> patched_by;  // else: the sets whose replacement it holds
};

// Every such row in every member but the system module's, as korvane would
// decide it there with each set. Members that do not decode are left out.
// memo, when given, answers for members decoded before (see lzh_member.hpp).
std::vector<MemberFault> member_faults(const ByteString& image, const std::vector<BlockSet>& sets,
                                       lzh::DecodeMemo* memo = nullptr);

// The new content of each member the set fixes: chain index -> content.
std::map<std::size_t, ByteString> member_fixes(const ByteString& image, const BlockSet& set,
                                               lzh::DecodeMemo* memo = nullptr);
