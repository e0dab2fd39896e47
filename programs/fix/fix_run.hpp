#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/byte_string.hpp"
#include "programs/fix/block_sets.hpp"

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

// Runs korvane and readd on a copy of the image in a private folder and
// places OUTPUT and its log; refuses (writing nothing) when the image
// needs no fix, a program fails or a check of the result fails. The
// programs' own lines go to the console as they run.
void fix_image(const FixRequest& request, const std::filesystem::path& program_folder,
               const std::vector<BlockSet>& sets);
