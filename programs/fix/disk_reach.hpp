#pragma once

#include <cstdint>
#include <string_view>

#include "base/byte_string.hpp"
#include "programs/fix/module_check.hpp"
#include "programs/fix/own_patches.hpp"

// What a fixed board reaches of a big disk through INT 13h's extended
// functions (42h read, 43h write, 44h verify, 47h seek), read from the code.
enum class ReachKind {
    refused_beyond,  // every sector below `limit` right; beyond, refused
    wrong_beyond,    // below `limit` right; beyond, reads and writes land on other sectors
    cannot_tell,     // no extended transfer korvane-fix knows in the system module
};

struct DiskReach {
    ReachKind kind = ReachKind::cannot_tell;
    std::uint64_t limit_sectors = 0;      // 0: as far as the board's own drive detection goes
    std::uint64_t lba_mode_sectors = 0;   // the limit with the drive in LBA mode; 0: no LBA path
};

// 65,536 cylinders of 16 heads: the first cylinder a 16-bit cylinder wraps at.
constexpr std::uint64_t cylinder_wrap_count = 65536;
// LBA bits the drive registers of an LBA path hold.
constexpr std::uint64_t lba_path_sectors = std::uint64_t{1} << 28;

// The sectors per track the fixed drive detection gives the largest disks
// (0: the detection is not ours to know).
unsigned detection_sectors_per_track(const ModuleCheck& check, std::string_view set_name);

// After korvane with the set and korvane-fix's own patches.
DiskReach reach_after_fix(const ModuleCheck& check, std::string_view set_name);

// "up to 33.8 GB; beyond, refused", as --check and the report say it.
ByteString reach_text(const DiskReach& reach);

// The sectors a drive detection that stops at 65,535 cylinders reaches
// with 16 heads and this many sectors per track.
constexpr std::uint64_t detection_reach(unsigned sectors_per_track) {
    return cylinder_wrap_count * detection_heads * sectors_per_track;
}

// Decimal gigabytes with one digit, as drives are sold, rounded down: "33.8".
ByteString gigabytes(std::uint64_t sectors);
