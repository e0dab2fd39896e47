#include "programs/fix/fix_run.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

#include "base/working_folder.hpp"
#include "bios_image/image_chain.hpp"
#include "platform/process.hpp"
#include "programs/fix/bios_image_file.hpp"
#include "programs/fix/check_report.hpp"
#include "programs/fix/disk_reach.hpp"
#include "programs/fix/fix_report.hpp"
#include "programs/fix/module_check.hpp"
#include "programs/fix/output_check.hpp"
#include "programs/fix/private_folder.hpp"
#include "programs/fix/program_folder.hpp"
#include "programs/fix/refusal.hpp"
#include "programs/readd/image_rebuild.hpp"
#include "programs/fix/shown_fields.hpp"

namespace {

const char* const helper_programs[] = {"korvane", "readd"};

// korvane-fix's own log in the private folder, before it goes out as NAME-fixed.log.
const ByteString run_log_copy = "run.log";
// What korvane and readd print there (korvane's lines are in its own log too).
const ByteString korvane_lines = "korvane.txt";
const ByteString readd_lines = "readd.txt";
// Copied to the new files' names to see that the folder takes them.
const ByteString empty_file = "empty";

bool is_taken(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

void write_whole(const std::filesystem::path& path, const ByteString& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) refuse("cannot write " + path.string());
}

void check_programs_beside_us(const std::filesystem::path& folder) {
    std::vector<ByteString> names{ByteString(extraction_program)};
    for (const char* name : helper_programs) names.push_back(program_file_name(name));
    for (const ByteString& name : names)
        if (!is_taken(folder / name))
            refuse(name + " is not beside korvane-fix (in " + folder.string() + "): keep the programs together");
}

// Runs a program in the private folder with its lines going into a file
// there; shows them only when it fails. Returns them.
ByteString run_program(const PrivateFolder& folder, const ByteString& command, const char* program,
                       const ByteString& lines_file) {
    std::cout.flush();
    const std::filesystem::path lines_path = folder.path / lines_file;
    platform::CommandRun run = platform::run_command_into_file(command, lines_path);
    if (run.start != platform::CommandStart::ran)
        refuse(ByteString(program) + " could not be started");
    std::ifstream in(lines_path, std::ios::binary);
    const ByteString lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (run.exit_code != 0) {
        std::cout << lines << (lines.empty() || lines.back() == '\n' ? "" : "\n");
        refuse(ByteString(program) + " ended with exit code " + std::to_string(run.exit_code) +
               (lines.empty() ? ByteString() : ByteString(" (its lines above say why)")) + "; nothing written");
    }
    return lines;
}

std::vector<ByteString> names_of(const std::vector<BlockSet>& sets) {
    std::vector<ByteString> names;
    for (const BlockSet& set : sets) names.push_back(set.name);
    return names;
}

// The image's name in the private folder: one word, and none of the files
// the programs read or write there. ASCII: korvane and readd open it
// through the ANSI calls, which hold only the code page's characters.
ByteString working_name(const ByteString& file_name) {
    ByteString name = plain_file_name(file_name);
    for (char& byte : name)
        if (static_cast<unsigned char>(byte) >= 0x80) byte = '_';
    ByteString upper = name;
    for (char& byte : upper) byte = static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
    std::vector<ByteString> taken{ByteString(module_file_name), ByteString(run_log_name),
                                  ByteString(leftover_name), run_log_copy, korvane_lines, readd_lines, empty_file,
                                  ByteString(extraction_program)};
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

// The new file appears under its name only if no file of that name is there.
void place_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, error))
        refuse("cannot write " + to.string() + (error ? ": " + error.message() : ByteString()));
}

// Both new files tried under their own names, as copies of an empty file
// made only where no file is (as the real ones are), and removed at once: a
// folder that takes no new file is found before any work, not after it.
void check_can_write(const PrivateFolder& folder, const FixTargets& targets) {
    const std::filesystem::path empty = folder.path / empty_file;
    write_whole(empty, "");
    std::error_code error;
    for (const std::filesystem::path& target : {targets.output, targets.log}) {
        if (!std::filesystem::copy_file(empty, target, std::filesystem::copy_options::none, error))
            refuse("cannot write " + target.string() + (error ? ": " + error.message() : ByteString()) +
                   "; nothing written");
        if (!std::filesystem::remove(target, error))
            refuse("cannot remove the empty " + target.string() + " it just made" +
                   (error ? ": " + error.message() : ByteString()) + "; nothing written");
    }
    std::filesystem::remove(empty, error);
}

// The image readd wrote, rebuilt with other members' new content: each
// packed again in its own header, the chain laid out again under readd's
// rules, and the whole verified before it is returned.
ByteString with_members(const ByteString& image, const MemberContents& contents, std::vector<ByteString>& lines) {
    const ImageChain chain = walk_chain(image);
    if (chain.refusal) refuse("the image readd wrote does not walk: " + chain.refusal->why + "; nothing written");
    const DecodedModule module = decode_system_module(image, chain);
    if (module.refusal) refuse("the image readd wrote does not decode: " + module.refusal->why + "; nothing written");
    const ImageRebuild rebuilt = rebuild_with_members(image, chain, module, module.module, contents);
    if (rebuilt.refusal) refuse("korvane-fix could not rebuild the image around another member: " +
                                rebuilt.refusal->why + "; nothing written");
    for (const auto& [member, content] : contents)
        lines.push_back("checked: " + chain.members[member].name +
                        " packed again and the image rebuilt around it; it decodes to korvane-fix's patch, every "
                        "other member is unchanged and the image's checksums hold");
    return rebuilt.image;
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
            return refused("set " + plan.set->name + " does not fix the " + ByteString(fault_names[row].name) +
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

void fix_image(const FixRequest& request, const std::filesystem::path& program_folder,
               const std::vector<BlockSet>& sets) {
    std::error_code error;
    const std::filesystem::path image_path = std::filesystem::absolute(request.image, error);
    const BiosImageFile image = read_bios_image(request.image);
    const ModuleCheck check = check_image(image.bytes, image.module, sets);
    for (const ByteString& line :
         check_lines(request.image.string(), read_shown_fields(image.module), check, image.rebuild_refusal))
        std::cout << line << "\n";
    const FixPlan plan = plan_fix(request.image.string(), image, check, sets, request.set, request.risk_wrong_sectors);
    if (plan.set && plan.set->name != check.chosen_set)
        std::cout << "  INT 13h after the fix with set " << plan.set->name << ": " << reach_text(plan.reach) << "\n";
    if (plan.refusal) refuse(plan.refusal->why);
    const BlockSet* set = plan.set;
    const DiskReach& reach = plan.reach;

    // Named to the user as they named the image; worked on by full path.
    const FixTargets shown = fix_targets(request);
    FixTargets targets = shown;
    targets.output = std::filesystem::absolute(targets.output, error);
    targets.log = std::filesystem::absolute(targets.log, error);
    if (targets.log == targets.output) refuse("OUTPUT may not end in .log: the run log takes that name");
    if (std::filesystem::equivalent(image_path, targets.output, error))
        refuse("OUTPUT is the image itself; the image is only read");
    for (const auto& target : {targets.output, targets.log})
        if (is_taken(target)) refuse(target.string() + " exists already; it is never replaced");
    if (!std::filesystem::is_directory(targets.output.parent_path(), error))
        refuse("no folder " + targets.output.parent_path().string() + " to write OUTPUT into");
    check_programs_beside_us(program_folder);
    PrivateFolder folder;
    check_can_write(folder, targets);

    std::cout << "\nfixing " << request.image.string() << " with set " << set->name
              << " in a private folder (korvane's and readd's lines go into the log)\n";
    const ByteString name = working_name(image_path.filename().string());
    const ByteString new_name = "new-" + name;
    write_whole(folder.path / name, image.bytes);
    for (std::size_t i = 0; i < set->blocks.size(); ++i) write_whole(folder.path / block_file_name(i), set->blocks[i]);

    run_program(folder, program_file_name("korvane") + " " + name, "korvane", korvane_lines);
    const ByteString by_korvane = read_small_file(folder.path / ByteString(module_file_name), "a module");
    check_patched_module(by_korvane, image, *set);
    const PatchSurvey own = survey_own_patches(by_korvane);
    const ByteString patched = apply_own_patches(by_korvane, own);
    write_whole(folder.path / ByteString(module_file_name), patched);
    const ByteString korvane_log = read_small_file(folder.path / ByteString(run_log_name), "a run log");

    const ByteString readd_transcript =
        run_program(folder, program_file_name("readd") + " " + name + " " + new_name, "readd", readd_lines);
    ByteString new_image = read_small_file(folder.path / new_name, "a BIOS image");
    const MemberContents member_contents = member_fixes(new_image, *set);
    std::vector<ByteString> member_lines;
    if (!member_contents.empty()) {
        new_image = with_members(new_image, member_contents, member_lines);
        write_whole(folder.path / new_name, new_image);
    }
    std::vector<ByteString> report = check_new_image(new_image, image, patched, *set);
    report.insert(report.end(), member_lines.begin(), member_lines.end());
    const BiosImageFile written = read_bios_image(folder.path / new_name);
    const ModuleCheck after = check_image(written.bytes, written.module, sets);
    for (const PatchPlace& place : after.own_patches.places)
        if (place.state == PatchState::unpatched)
            refuse("the new image still lacks korvane-fix's patch " + ByteString(place.patch->name) + "; nothing written");
    for (const MemberFault& fault : after.member_faults)
        if (std::find(fault.fixing_sets.begin(), fault.fixing_sets.end(), set->name) != fault.fixing_sets.end())
            refuse("the new image's " + fault.member_name + " still holds the " +
                   ByteString(fault_names[fault.row].name) + " that set " + set->name + " fixes; nothing written");
    report.push_back("");
    for (const ByteString& line : fix_summary(check, *set, after)) report.push_back(line);
    for (const ByteString& line : own_patch_lines(own)) report.push_back(line);
    report.push_back("INT 13h after the fix: " + reach_text(reach));
    if (reach.kind == ReachKind::wrong_beyond)
        report.push_back("written all the same, as asked by " + ByteString(risk_option) +
                         ": never give this board a disk larger than the size above");

    std::vector<ByteString> log_lines{"", "readd " + name + " " + new_name};
    for (const ByteString& line : text_lines(readd_transcript)) log_lines.push_back(line);
    log_lines.insert(log_lines.end(), {"", "korvane-fix " + request.image.string() + " with set " + set->name});
    log_lines.insert(log_lines.end(), report.begin(), report.end());
    write_whole(folder.path / run_log_copy, korvane_log + with_crlf(log_lines));

    place_new_file(folder.path / new_name, targets.output);
    try {
        place_new_file(folder.path / run_log_copy, targets.log);
    } catch (const Refusal& refusal) {
        std::filesystem::remove(targets.output, error);
        refuse(refusal.why + "; " + targets.output.string() + " removed again, nothing written");
    }
    std::cout << "\n";
    for (const ByteString& line : report) std::cout << line << "\n";
    for (const ByteString& line : closing_lines(request.image, shown.output, shown.log)) std::cout << line << "\n";
}
