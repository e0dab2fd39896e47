/*
 * Works out how far a fixed board reaches through INT 13h and words the result. The set's name and
 * the state of the detection fault give the sectors per track, detection_reach turns those into a
 * limit in sectors, and the patch survey decides what happens beyond it. A zero means "not known"
 * all along this path, and reach_text words it so instead of printing 0.0 GB.
 */
#include "programs/fix/disk_reach.hpp"

#include <algorithm>
#include <string>

namespace {

bool fixes(const FaultCheck& fault, std::string_view set_name) {
    return std::find(fault.fixing_sets.begin(), fault.fixing_sets.end(), set_name) != fault.fixing_sets.end();
}

unsigned sectors_of(std::string_view set_name) {
    for (const SetGeometry& geometry : set_geometries)
        if (geometry.name == set_name) return geometry.big_disk_sectors;
    // An unknown name gives 0, which detection_reach multiplies into a limit of 0.
    return 0;
}

}  // namespace

// Rounded down, a reach is never said to be more than it is (65,536
// cylinders of 16 x 255 sectors are 136.99 GB: "136.9").
ByteString gigabytes(std::uint64_t sectors) {
    // Integer division does the rounding down: 66,060,288 sectors are 33,822,867,456 bytes, 338
    // tenths, shown as "33.8".
    const std::uint64_t tenths = sectors * 512 / 100'000'000;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

unsigned detection_sectors_per_track(const ModuleCheck& check, std::string_view set_name) {
    const FaultCheck& detection = check.faults[detection_row];
    // A present fault counts with the geometry the set will bring; if the set does not fix it, the
    // result falls through to 0.
    if (detection.state == FaultState::present && fixes(detection, set_name)) return sectors_of(set_name);
    if (detection.state == FaultState::vendor_repair) return vendor_repair_sectors;
    if (detection.state == FaultState::patched_by_korvane && !detection.patched_by.empty())
        return sectors_of(detection.patched_by.front());
    return 0;
}

DiskReach reach_after_fix(const ModuleCheck& check, std::string_view set_name) {
    const PatchSurvey& survey = check.own_patches;
    const std::uint64_t cylinder_path = detection_reach(detection_sectors_per_track(check, set_name));
    DiskReach reach;
    reach.limit_sectors = cylinder_path;
    for (const PatchPlace& place : survey.places)
        if (place.patch->wrong_beyond == WrongBeyond::lba_bits) reach.lba_mode_sectors = lba_path_sectors;
    // Tested first, so one place that cannot be patched outweighs those that can. The last branch
    // resets the whole reach, dropping the limit set above and returning the kind to cannot_tell.
    if (!all_patchable(survey))
        reach.kind = ReachKind::wrong_beyond;  // a mark no patch of ours fits, or one without its refusal
    else if (!survey.places.empty())
        reach.kind = ReachKind::refused_beyond;
    else
        reach = {};
    return reach;
}

ByteString reach_text(const DiskReach& reach) {
    ByteString up_to = reach.limit_sectors ? "up to " + gigabytes(reach.limit_sectors) + " GB"
                                           : ByteString("up to the size its drive detection gives");
    // The LBA figure is added only when it differs: 255 sectors per track give "136.9 GB (137.4 GB
    // with the drive in LBA mode)".
    if (reach.lba_mode_sectors && reach.lba_mode_sectors != reach.limit_sectors)
        up_to += " (" + gigabytes(reach.lba_mode_sectors) + " GB with the drive in LBA mode)";
    switch (reach.kind) {
    case ReachKind::refused_beyond:
        return up_to + "; beyond, refused";
    case ReachKind::wrong_beyond:
        return up_to + "; beyond, WRONG SECTORS (reads and writes land on other sectors)";
    case ReachKind::cannot_tell:
        break;
    }
    return "cannot tell from the code (no INT 13h extended read or write that korvane-fix knows)";
}
