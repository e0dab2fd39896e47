#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/byte_string.hpp"
#include "base/refusal.hpp"
#include "programs/fix/bios_image_file.hpp"
#include "programs/fix/block_sets.hpp"
#include "programs/fix/disk_reach.hpp"
#include "programs/fix/module_check.hpp"

// The option that writes an image whose board would reach wrong sectors,
// named after what it risks.
constexpr std::string_view risk_option = "--risk-wrong-sectors";

// korvane-fix IMAGE [OUTPUT] [--set NAME] [--risk-wrong-sectors].
struct FixRequest {
    std::filesystem::path image;
    std::filesystem::path output;  // empty: NAME-fixed.EXT beside the image
    ByteString set;                // empty: the set the check chooses
    bool risk_wrong_sectors = false;  // write even where the fixed board would reach wrong sectors
};

// The places a fix run writes: OUTPUT and its run log beside it.
struct FixTargets {
    std::filesystem::path output;
    std::filesystem::path log;
};

FixTargets fix_targets(const FixRequest& request);

// The image's name as it stands alone on a command line: spaces and quotes
// become '_', and a leading '-' too (readd would take it for an option).
ByteString plain_file_name(const ByteString& name);

// What korvane-fix decides about an image before any work: the set it
// takes and what the board then reaches through INT 13h, or why it
// refuses (in its words). set is null when no set could be taken.
struct FixPlan {
    const BlockSet* set = nullptr;
    DiskReach reach;
    MaybeRefusal refusal;
};

FixPlan plan_fix(const ByteString& image_name, const BiosImageFile& image, const ModuleCheck& check,
                 const std::vector<BlockSet>& sets, const ByteString& asked_set, bool risk_wrong_sectors);

// Runs korvane's fixes and readd's rebuild on the image in memory, adds
// korvane-fix's own patches and the fixes of other members, and places
// OUTPUT and its log, the only files it writes; refuses (writing nothing)
// as plan_fix does, when korvane or readd fails or when a check of the
// result fails. korvane's and readd's own lines go into the log, and to
// the console only when one of them fails.
MaybeRefusal fix_image(const FixRequest& request, const std::vector<BlockSet>& sets);
