/*
 * Turns the findings of a ModuleCheck into the text lines shown for one image. check_lines drives
 * the other functions: it builds a line per fault row, puts a member's line in place where the
 * system module lacks that fault, then adds the verdict on the wide geometry set, the set to use
 * and the INT 13h reach. A row number indexes FixTable and check.faults alike, so the two must
 * keep the same order. The functions return strings and print nothing.
 */
#include "programs/fix/check_report.hpp"

#include <algorithm>

#include "programs/fix/disk_reach.hpp"

ByteString set_list(const std::vector<ByteString>& names, const char* last_joint) {
    ByteString text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The last joint replaces the comma before the final name: with three names, i = 1 adds ",
        // " and i = 2 adds last_joint. One name gets no joint, and no names give an empty text.
        if (i > 0) text += i + 1 == names.size() ? last_joint : ", ";
        text += names[i];
    }
    return text;
}

ByteString fault_title(std::size_t row) {
    return ByteString(FixTable[row].name) + " (" + ByteString(FixTable[row].symptom) + ")";
}

ByteString fault_line(std::size_t row, const FaultCheck& fault) {
    ByteString line = fault_title(row) + ": ";
    switch (fault.state) {
    case FaultState::present:
        line += "present";
        // Form C is tested first because it needs its reach spelled out; an empty form adds
        // nothing to the line.
        if (fault.form == "C")
            line += ", code form C (the vendor's partial repair, which still hangs above " +
                    gigabytes(detection_reach(vendor_repair_sectors)) + " GB)";
        else if (!fault.form.empty())
            line += ", code form " + fault.form;
        line += "; set " + set_list(fault.fixing_sets, " or ") + " fixes it";
        break;
    case FaultState::vendor_repair:
        line += "the vendor's own repair, left alone";
        break;
    case FaultState::patched_by_korvane:
        line += "already patched by korvane (set " + set_list(fault.patched_by, " or ") + ")";
        break;
    case FaultState::not_present:
        line += "not found in the system module";
        break;
    }
    return line;
}

ByteString member_fault_line(const MemberFault& fault) {
    ByteString line = fault_title(fault.row) + ": ";
    // A set that still fixes the fault decides the wording; with none listed, the fault is taken
    // as patched and patched_by supplies the names.
    if (!fault.fixing_sets.empty())
        return line + "present in " + fault.member_name + ", not in the system module; set " +
               set_list(fault.fixing_sets, " or ") + " fixes it there (korvane-fix patches that member)";
    return line + "already patched in " + fault.member_name + " by korvane-fix (set " + set_list(fault.patched_by, " or ") +
           ")";
}

std::vector<ByteString> check_lines(const ByteString& image_name, const ShownFields& fields,
                                    const ModuleCheck& check, const MaybeRefusal& rebuild_refusal) {
    std::vector<ByteString> lines{image_name, "  BIOS string: " + fields.bios_string,
                                  "  BIOS ID:     " + fields.bios_id};
    for (std::size_t row = 0; row < check.faults.size(); ++row) {
        ByteString line = fault_line(row, check.faults[row]);
        // A member's line stands in only where the system module has nothing to say. If several
        // members share the row, the last one in member_faults is the one shown.
        if (check.faults[row].state == FaultState::not_present)
            for (const MemberFault& fault : check.member_faults)
                if (fault.row == row) line = member_fault_line(fault);
        lines.push_back("  " + line);
    }
    const SetFacts& wide = wide_geometry_set();
    const ByteString wide_name(wide.name);
    // This case must come before the plain ab255_safe test, which would also match it: here the
    // system module's summary row is not a present fault, so the credit goes to korvane-fix.
    if (check.ab255_safe && check.faults[summary_row].state != FaultState::present)
        lines.push_back("  set " + wide_name +
                        ": safe on this board (korvane-fix fixes its summary routine in the member that holds it)");
    else if (check.ab255_safe)
        lines.push_back("  set " + wide_name + ": safe on this board (korvane fixes its summary routine too)");
    else
        lines.push_back("  set " + wide_name + ": not safe on this board (its summary routine is out of korvane's reach)");
    const bool fixed_before = std::any_of(check.faults.begin(), check.faults.end(), [](const FaultCheck& fault) {
        return fault.state == FaultState::patched_by_korvane;
    });
    // Returns before the set and reach lines, since neither holds for an image that cannot be
    // rebuilt.
    if (rebuild_refusal) {
        lines.push_back("  to fix: nothing can be, readd could not rebuild this image: " + rebuild_refusal->why);
        return lines;
    }
    if (!check.chosen_set.empty()) {
        ByteString line = "  to fix: set " + check.chosen_set;
        const FaultCheck& detection = check.faults[detection_row];
        bool wide_fits = false;
        // The hint below needs the wide set to fix the detection in this image's code form, not
        // merely to be safe on the board. It also needs the chosen set's facts, for the figure it
        // compares with.
        for (const ByteString& name : detection.fixing_sets) wide_fits = wide_fits || name == wide_name;
        const SetFacts* chosen = set_facts(check.chosen_set);
        if (check.ab255_safe && check.chosen_set != wide_name && wide_fits && chosen)
            line += "; --set " + wide_name + " also fits and lets the BIOS reach " +
                    gigabytes(detection_reach(wide.big_disk_sectors)) + " GB instead of " +
                    gigabytes(detection_reach(chosen->big_disk_sectors)) + " GB";
        lines.push_back(line);
    } else if (fixed_before && any_unpatched(check.own_patches)) {
        lines.push_back("  to fix: korvane-fix's own patch of INT 13h; korvane's fixes are in place already");
    } else {
        lines.push_back("  to fix: nothing, no set of ours fixes a fault here");
    }
    // An image fixed before has no chosen set; the empty name still works, as reach_after_fix then
    // goes by the set found in the detection code.
    if (!check.chosen_set.empty() || fixed_before)
        lines.push_back("  INT 13h after the fix: " + reach_text(reach_after_fix(check, check.chosen_set)));
    return lines;
}
