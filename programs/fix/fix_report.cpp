/*
 * Words the outcome of a fix run for the screen and the log. fix_summary sets the check of the
 * original image beside that of the new one, own_patch_lines reads the survey taken before
 * korvane-fix's patches went in, and closing_lines names the files and the steps left to the user.
 * None of them changes or writes anything, so they rely on the caller having done the work they
 * report.
 */
#include "programs/fix/fix_report.hpp"

#include <algorithm>

#include "base/hex_digits.hpp"
#include "programs/fix/check_report.hpp"

std::vector<ByteString> fix_summary(const ModuleCheck& before, const BlockSet& set, const ModuleCheck& after) {
    std::vector<ByteString> lines;
    for (std::size_t row = 0; row < before.faults.size(); ++row) {
        const FaultCheck& was = before.faults[row];
        // The same row must mean the same fault in both checks, so they have to list the faults in
        // the same order and number.
        const FaultCheck& now = after.faults[row];
        const ByteString title = fault_title(row);
        switch (was.state) {
        case FaultState::present:
            // Success is judged from the new image, not from what the set promises: a fault that
            // was present and now has any other state counts as fixed.
            if (now.state != FaultState::present)
                lines.push_back("fixed: " + title);
            else
                lines.push_back("not fixed: " + title + ": set " + set.name + " does not fix this code form; set " +
                                set_list(now.fixing_sets, " or ") + " does (--set " + now.fixing_sets[0] + ")");
            break;
        case FaultState::vendor_repair:
            lines.push_back("left alone: " + title + ": the vendor's own repair is in place");
            break;
        case FaultState::patched_by_korvane:
            lines.push_back("not needed: " + title + ": already patched by korvane");
            break;
        case FaultState::not_present: {
            // This wording stays unless a member fault of the same row matches below.
            ByteString line = "not touched: " + title + ": not found in the system module";
            for (const MemberFault& fault : before.member_faults) {
                if (fault.row != row) continue;
                // Membership is looked up in the check from before the run, so a match means this
                // set was due to fix the member. It takes precedence over patched_by; if several
                // members match the row, the last one's line remains.
                if (std::find(fault.fixing_sets.begin(), fault.fixing_sets.end(), set.name) != fault.fixing_sets.end())
                    line = "fixed: " + title + ": in " + fault.member_name;
                else if (!fault.patched_by.empty())
                    line = "not needed: " + title + ": already patched in " + fault.member_name + " by korvane-fix";
            }
            lines.push_back(line);
            break;
        }
        }
    }
    return lines;
}

std::vector<ByteString> own_patch_lines(const PatchSurvey& survey) {
    std::vector<ByteString> lines;
    for (const PatchPlace& place : survey.places) {
        const ByteString where = " at module offset " + hex_offset(place.at) + " of the " + ByteString(place.patch->member);
        const ByteString name(place.patch->name);
        switch (place.state) {
        // The state is from before the patches were applied, so an unpatched place is one this run
        // has patched, and a patched one was so already.
        case PatchState::unpatched:
            lines.push_back("patched: " + name + where);
            break;
        case PatchState::patched:
            lines.push_back("not needed: " + name + where + ": already patched by korvane-fix");
            break;
        // The place keeps its old code, because the patch would send its refusal through a check
        // the module lacks.
        case PatchState::no_refusal:
            lines.push_back("NOT patched: " + name + where + ": the packet check its refusal goes through is not there");
            break;
        }
    }
    return lines;
}

std::vector<ByteString> closing_lines(const std::filesystem::path& image, const std::filesystem::path& output,
                                      const std::filesystem::path& log) {
    // To be called once both files are in place, since the first two lines state that they were
    // written.
    return {"wrote: " + output.string(),
            "wrote: " + log.string() + " (korvane's and readd's lines, then these)",
            "still to do: flash " + output.filename().string() + " with your board's own flash tool",
            "still to do: keep " + image.filename().string() +
                ", the original, and a way to flash it back (such as a boot floppy with the flash tool)",
            "korvane-fix checked the file; it cannot prove that a fix suits your board"};
}
