#include "programs/fix/fix_run.hpp"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <system_error>
#include <utility>

#include "base/working_folder.hpp"
#include "bios_image/image_chain.hpp"
#include "korvane/held_run.hpp"
#include "platform/arguments.hpp"
#include "programs/common/new_file.hpp"
#include "programs/fix/bios_image_file.hpp"
#include "programs/fix/check_report.hpp"
#include "programs/fix/disk_reach.hpp"
#include "programs/fix/fix_report.hpp"
#include "programs/fix/module_check.hpp"
#include "programs/fix/output_check.hpp"
#include "programs/readd/image_rebuild.hpp"
#include "programs/readd/readd_run.hpp"
#include "programs/fix/shown_fields.hpp"

namespace {

bool is_taken(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::vector<ByteString> names_of(const std::vector<BlockSet>& sets) {
    std::vector<ByteString> names;
    for (const BlockSet& set : sets) names.push_back(set.name);
    return names;
}

// The image's name as korvane and readd would have it in a working folder
// of their own: one word, and none of the files they read or write there.
// ASCII: they open it through the ANSI calls, which hold only the code
// page's characters. The log names the image so, as the classic way does.
ByteString working_name(const ByteString& file_name) {
    ByteString name = plain_file_name(file_name);
    for (char& byte : name)
        if (static_cast<unsigned char>(byte) >= 0x80) byte = '_';
    ByteString upper = name;
    for (char& byte : upper) byte = static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
    // The last four were korvane-fix's own files in that folder when it ran
    // the programs there; an image of such a name keeps the name its log gave it.
    std::vector<ByteString> taken{ByteString(module_file_name), ByteString(run_log_name), ByteString(leftover_name),
                                  ByteString(extraction_program), "run.log", "korvane.txt", "readd.txt", "empty"};
    for (std::size_t i = 0; i < 2 * FixTable.size(); ++i) taken.push_back(block_file_name(i));
    for (ByteString reserved : taken) {
        for (char& byte : reserved) byte = static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
        if (upper == reserved) return "image-" + name;
    }
    return name;
}

// A program's output as lines, without their LF or CR LF.
std::vector<ByteString> text_lines(const ByteString& text) {
    std::vector<ByteString> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == ByteString::npos) end = text.size();
        ByteString line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

ByteString with_crlf(const std::vector<ByteString>& lines) {
    ByteString text;
    for (const ByteString& line : lines) text += line + "\r\n";
    return text;
}

ByteString write_failure_text(const std::filesystem::path& target, const PathWriteFailure& failure) {
    switch (failure.kind) {
    case WriteFailure::target_exists:
        return target.string() + " appeared meanwhile; it is never replaced";
    case WriteFailure::cannot_rename:
        return "cannot give " + failure.temporary.string() + " the name " + target.string();
    case WriteFailure::cannot_write:
        break;
    }
    return "cannot write " + target.string();
}

// The new file appears under its name whole, and only if no file of that
// name is there.
MaybeRefusal place_new_file(const std::filesystem::path& target, const ByteString& bytes) {
    if (const auto failure = write_new_file_at(target, bytes, Existing::keep))
        return Refusal{write_failure_text(target, *failure)};
    return std::nullopt;
}

// Both new files tried under their own names, made empty only where no file
// is (as the real ones are) and removed at once: a folder that takes no new
// file is found before any work, not after it.
MaybeRefusal check_can_write(const FixTargets& targets) {
    std::error_code error;
    for (const std::filesystem::path& target : {targets.output, targets.log}) {
        if (const auto failure = write_new_file_at(target, "", Existing::keep))
            return Refusal{write_failure_text(target, *failure) + "; nothing written"};
        if (!std::filesystem::remove(target, error))
            return Refusal{"cannot remove the empty " + target.string() + " it just made" +
                           (error ? ": " + error.message() : ByteString()) + "; nothing written"};
    }
    return std::nullopt;
}

// The set's blocks as korvane would find them in its folder.
HeldFiles block_files(const BlockSet& set) {
    HeldFiles files;
    for (std::size_t i = 0; i < set.blocks.size(); ++i) files[block_file_name(i)] = set.blocks[i];
    return files;
}

// A program's lines shown, and the refusal that it failed.
Refusal program_failed(const char* program, const ByteString& lines, const ByteString& why) {
    std::cout << lines << (lines.empty() || lines.back() == '\n' ? "" : "\n");
    return Refusal{ByteString(program) + " " + why +
                   (lines.empty() ? ByteString() : ByteString(" (its lines above say why)")) + "; nothing written"};
}

// The image readd made, rebuilt with other members' new content: each
// packed again in its own header, the chain laid out again under readd's
// rules, and the whole verified before it is returned.
MaybeRefusal with_members(ByteString& image, const MemberContents& contents, lzh::DecodeMemo& memo,
                          std::vector<ByteString>& lines) {
    const ImageChain chain = walk_chain(image);
    if (chain.refusal) return Refusal{"the image readd made does not walk: " + chain.refusal->why + "; nothing written"};
    const DecodedModule module = decode_system_module(image, chain, &memo);
    if (module.refusal)
        return Refusal{"the image readd made does not decode: " + module.refusal->why + "; nothing written"};
    ImageRebuild rebuilt = rebuild_with_members(image, chain, module, module.module, contents, &memo);
    if (rebuilt.refusal)
        return Refusal{"korvane-fix could not rebuild the image around another member: " + rebuilt.refusal->why +
                       "; nothing written"};
    for (const auto& [member, content] : contents)
        lines.push_back("checked: " + chain.members[member].name +
                        " packed again and the image rebuilt around it; it decodes to korvane-fix's patch, every "
                        "other member is unchanged and the image's checksums hold");
    image = std::move(rebuilt.image);
    return std::nullopt;
}

}  // namespace

ByteString plain_file_name(const ByteString& name) {
    ByteString plain = name;
    for (char& byte : plain)
        if (byte == ' ' || byte == '"' || byte == '\'') byte = '_';
    if (!plain.empty() && plain[0] == '-') plain[0] = '_';
    return plain;
}

FixTargets fix_targets(const FixRequest& request) {
    FixTargets targets;
    if (request.output.empty()) {
        // Joined as paths: a name through a narrow string is not the same name on Windows.
        const std::filesystem::path& image = request.image;
        std::filesystem::path name = image.stem();
        name += "-fixed";
        name += image.extension();
        targets.output = image.parent_path() / name;
    } else {
        targets.output = request.output;
    }
    targets.log = targets.output;
    targets.log.replace_extension(".log");
    return targets;
}

FixPlan plan_fix(const ByteString& image_name, const BiosImageFile& image, const ModuleCheck& check,
                 const std::vector<BlockSet>& sets, const ByteString& asked_set, bool risk_wrong_sectors) {
    FixPlan plan;
    auto refused = [&](ByteString why) {
        plan.refusal = Refusal{std::move(why)};
        return plan;
    };
    if (image.rebuild_refusal)
        return refused("readd could not rebuild " + image_name + " (" + image.rebuild_refusal->why + "); nothing written");

    // An image korvane fixed before, whose INT 13h still needs our patch, is
    // run with the set that fixed it: korvane then finds nothing to do.
    const FaultCheck& detection = check.faults[detection_row];
    const bool own_only = check.chosen_set.empty() && any_unpatched(check.own_patches) &&
                          detection.state == FaultState::patched_by_korvane;
    if (asked_set.empty() && check.chosen_set.empty() && !own_only)
        return refused("nothing to fix: no set of ours fixes a fault in " + image_name + "; nothing written");
    const ByteString set_name = !asked_set.empty() ? asked_set
                                : own_only         ? detection.patched_by.front()
                                                   : check.chosen_set;
    plan.set = find_set(sets, set_name);
    if (!plan.set)
        return refused("no block set named " + set_name + " (the sets are " + set_list(names_of(sets), " and ") + ")");
    if (ByteString why = set_refusal(check, *plan.set); !why.empty() && !(own_only && asked_set.empty()))
        return refused(why + "; nothing written");
    // A set that leaves a fault it found in place would only be flashed in vain.
    for (std::size_t row = 0; row < check.faults.size(); ++row) {
        const FaultCheck& fault = check.faults[row];
        if (fault.state == FaultState::present && !fault.fixing_sets.empty() &&
            std::find(fault.fixing_sets.begin(), fault.fixing_sets.end(), plan.set->name) == fault.fixing_sets.end())
            return refused("set " + plan.set->name + " does not fix the " + ByteString(FixTable[row].name) +
                           " of this image (its code form); set " + set_list(fault.fixing_sets, " or ") +
                           " does (--set " + fault.fixing_sets.front() + "); nothing written");
    }
    plan.reach = reach_after_fix(check, plan.set->name);
    if (plan.reach.kind == ReachKind::wrong_beyond && !risk_wrong_sectors)
        return refused("the fixed board would read and write wrong sectors through INT 13h (" + reach_text(plan.reach) +
                       "): korvane-fix has no patch for that code; nothing written (" + ByteString(risk_option) +
                       " writes it all the same, for a disk that is never larger)");
    return plan;
}

MaybeRefusal fix_image(const FixRequest& request, const std::vector<BlockSet>& sets) {
    std::error_code error;
    const std::filesystem::path image_path = std::filesystem::absolute(request.image, error);
    // Every member decoded once: the original's, readd's new system member,
    // the new members; the checks and rebuilds after take them from here.
    lzh::DecodeMemo decoded;
    BiosImageFile image;
    if (MaybeRefusal refusal = read_bios_image(request.image, image, &decoded)) return refusal;
    const ModuleCheck check = check_image(image.bytes, image.module, sets, &decoded);
    for (const ByteString& line :
         check_lines(request.image.string(), read_shown_fields(image.module), check, image.rebuild_refusal))
        std::cout << line << "\n";
    const FixPlan plan = plan_fix(request.image.string(), image, check, sets, request.set, request.risk_wrong_sectors);
    if (plan.set && plan.set->name != check.chosen_set)
        std::cout << "  INT 13h after the fix with set " << plan.set->name << ": " << reach_text(plan.reach) << "\n";
    if (plan.refusal) return plan.refusal;
    const BlockSet* set = plan.set;
    const DiskReach& reach = plan.reach;

    // Named to the user as they named the image; worked on by full path.
    const FixTargets shown = fix_targets(request);
    FixTargets targets = shown;
    targets.output = std::filesystem::absolute(targets.output, error);
    targets.log = std::filesystem::absolute(targets.log, error);
    if (targets.log == targets.output) return Refusal{"OUTPUT may not end in .log: the run log takes that name"};
    if (std::filesystem::equivalent(image_path, targets.output, error))
        return Refusal{"OUTPUT is the image itself; the image is only read"};
    // Named as the user named them.
    for (const auto& [target, named] : {std::pair{targets.output, shown.output}, std::pair{targets.log, shown.log}})
        if (is_taken(target)) return Refusal{platform::text_of_path(named) + " exists already; it is never replaced"};
    if (!std::filesystem::is_directory(targets.output.parent_path(), error))
        return Refusal{"no folder " + targets.output.parent_path().string() + " to write OUTPUT into"};
    if (MaybeRefusal refusal = check_can_write(targets)) return refusal;

    std::cout << "\nfixing " << request.image.string() << " with set " << set->name
              << " (korvane's and readd's lines go into the log)\n";
    // korvane and readd as they run on the image in a folder of their own,
    // here in memory on the module decoded above: the same bytes and lines.
    const ByteString name = working_name(image_path.filename().string());
    const ByteString new_name = "new-" + name;
    const HeldRun korvane = run_on_held_module(name, image.module, block_files(*set));
    if (korvane.exit_code != 0)
        return program_failed("korvane", korvane.log, "ended with exit code " + std::to_string(korvane.exit_code));
    if (MaybeRefusal refusal = check_patched_module(korvane.module, image, *set)) return refusal;
    const PatchSurvey own = survey_own_patches(korvane.module);
    const ByteString patched = apply_own_patches(korvane.module, own);

    ReaddImage readd =
        readd_image(name, image.bytes, image.chain, decoded_module(image), patched, new_name, &decoded);
    if (readd.refusal) return program_failed("readd", "readd: " + readd.refusal->why + "\n", "ended with exit code 1");
    ByteString new_image = std::move(readd.image);
    const ByteString& new_module = readd.module;
    // readd leaves every other member as it was (it verified so): they are
    // the original's, decoded there.
    const MemberContents member_contents = member_fixes(image.bytes, *set, &decoded);
    std::vector<ByteString> member_lines;
    if (!member_contents.empty())
        if (MaybeRefusal refusal = with_members(new_image, member_contents, decoded, member_lines)) return refusal;
    std::vector<ByteString> report;
    if (MaybeRefusal refusal = check_new_image(new_image, new_module, image, patched, *set, report)) return refusal;
    report.insert(report.end(), member_lines.begin(), member_lines.end());
    const ModuleCheck after = check_image(new_image, new_module, sets, &decoded);
    for (const PatchPlace& place : after.own_patches.places)
        if (place.state == PatchState::unpatched)
            return Refusal{"the new image still lacks korvane-fix's patch " + ByteString(place.patch->name) +
                           "; nothing written"};
    for (const MemberFault& fault : after.member_faults)
        if (std::find(fault.fixing_sets.begin(), fault.fixing_sets.end(), set->name) != fault.fixing_sets.end())
            return Refusal{"the new image's " + fault.member_name + " still holds the " +
                           ByteString(FixTable[fault.row].name) + " that set " + set->name + " fixes; nothing written"};
    report.push_back("");
    for (const ByteString& line : fix_summary(check, *set, after)) report.push_back(line);
    for (const ByteString& line : own_patch_lines(own)) report.push_back(line);
    report.push_back("INT 13h after the fix: " + reach_text(reach));
    if (reach.kind == ReachKind::wrong_beyond)
        report.push_back("written all the same, as asked by " + ByteString(risk_option) +
                         ": never give this board a disk larger than the size above");

    std::vector<ByteString> log_lines{"", "readd " + name + " " + new_name};
    for (const ByteString& line : text_lines(report_text(readd.report))) log_lines.push_back(line);
    log_lines.insert(log_lines.end(), {"", "korvane-fix " + request.image.string() + " with set " + set->name});
    log_lines.insert(log_lines.end(), report.begin(), report.end());

    if (MaybeRefusal refusal = place_new_file(targets.output, new_image)) return refusal;
    if (MaybeRefusal refusal = place_new_file(targets.log, korvane.log + with_crlf(log_lines))) {
        std::filesystem::remove(targets.output, error);
        return Refusal{refusal->why + "; " + targets.output.string() + " removed again, nothing written"};
    }
    std::cout << "\n";
    for (const ByteString& line : report) std::cout << line << "\n";
    for (const ByteString& line : closing_lines(request.image, shown.output, shown.log)) std::cout << line << "\n";
    return std::nullopt;
}
