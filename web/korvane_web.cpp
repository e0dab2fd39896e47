// The page's entry into korvane-fix: the same program, run inside the page
// on its in-memory file system (korvane's fixes and readd's rebuild run
// inside korvane-fix there as everywhere). The page calls these by
// name (ccall). The runs leave korvane-fix's lines on stdout and stderr,
// which the page shows; the *_json calls hand the page the same facts as
// data, so that it lays them out without reading them back from the lines.
#include <algorithm>
#include <iostream>
#include <sstream>
#include <vector>

#include "base/refusal.hpp"
#include "programs/fix/bios_image_file.hpp"
#include "programs/fix/block_sets.hpp"
#include "programs/fix/check_report.hpp"
#include "programs/fix/disk_reach.hpp"
#include "programs/fix/fix_command.hpp"
#include "programs/fix/fix_report.hpp"
#include "programs/fix/fix_run.hpp"
#include "programs/fix/module_check.hpp"
#include "programs/fix/program_folder.hpp"
#include "programs/fix/shown_fields.hpp"

namespace {

// Where the page's file system holds korvane-fix and its sets/ (embedded
// there when the page is built).
const ByteString program_path = "/korvane/korvane-fix";
const ByteString program_folder_path = "/korvane";

int run_fix_command(const std::vector<ByteString>& arguments) {
    const int exit_code = run_korvane_fix(arguments, program_path);
    std::cout.flush();
    std::cerr.flush();
    return exit_code;
}

// korvane-fix IMAGE, or korvane-fix IMAGE --set NAME for a set asked for.
std::vector<ByteString> fix_arguments(const ByteString& image, const ByteString& asked_set) {
    if (asked_set.empty()) return {image};
    return {image, "--set", asked_set};
}

// Keeps what a stream is given while it still goes where it went.
class KeptStream : public std::streambuf {
public:
    explicit KeptStream(std::ostream& stream) : stream_(stream), through_(stream.rdbuf(this)) {}
    ~KeptStream() override { stream_.rdbuf(through_); }
    KeptStream(const KeptStream&) = delete;
    KeptStream& operator=(const KeptStream&) = delete;
    const ByteString& text() const { return text_; }

private:
    int overflow(int byte) override {
        if (byte == traits_type::eof()) return traits_type::not_eof(byte);
        text_ += static_cast<char>(byte);
        return through_->sputc(static_cast<char>(byte));
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        text_.append(bytes, static_cast<std::size_t>(count));
        return through_->sputn(bytes, count);
    }
    int sync() override { return through_->pubsync(); }

    std::ostream& stream_;
    std::streambuf* through_;
    ByteString text_;
};

ByteString without_line_end(ByteString line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// A refusal as korvane-fix shows it, "korvane-fix: why", less its name.
ByteString refusal_of(const ByteString& shown) {
    const ByteString name = "korvane-fix: ";
    return without_line_end(shown.starts_with(name) ? shown.substr(name.size()) : shown);
}

// JSON text. The bytes go as they are (the page reads them as UTF-8, as it
// reads the lines); quotes, backslashes and control bytes are escaped.
ByteString quoted(const ByteString& text) {
    ByteString out = "\"";
    for (unsigned char byte : text) {
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20) {
            const char* digits = "0123456789abcdef";
            out += "\\u00";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out + "\"";
}

ByteString quoted_list(const std::vector<ByteString>& texts) {
    ByteString out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? "," : "") + quoted(texts[i]);
    return out + "]";
}

// One JSON object, its fields in the order they are added.
class JsonObject {
public:
    JsonObject& raw(const char* key, const ByteString& json) {
        fields_ += (fields_.empty() ? "" : ",") + quoted(key) + ":" + json;
        return *this;
    }
    JsonObject& text(const char* key, const ByteString& value) { return raw(key, quoted(value)); }
    JsonObject& number(const char* key, long long value) { return raw(key, std::to_string(value)); }
    ByteString json() const { return "{" + fields_ + "}"; }

private:
    ByteString fields_;
};

ByteString json_list(const std::vector<ByteString>& jsons) {
    ByteString out = "[";
    for (std::size_t i = 0; i < jsons.size(); ++i) out += (i ? "," : "") + jsons[i];
    return out + "]";
}

const char* state_name(FaultState state) {
    switch (state) {
    case FaultState::present:
        return "present";
    case FaultState::vendor_repair:
        return "vendor_repair";
    case FaultState::patched_by_korvane:
        return "patched";
    case FaultState::not_present:
        break;
    }
    return "not_found";
}

// The set korvane-fix IMAGE [--set NAME] takes (empty when none), and its
// refusal before any work (empty when it goes on), as fix_image decides.
ByteString taken_set(const FixPlan& plan) { return plan.set ? plan.set->name : ByteString(); }
ByteString refusal_text(const FixPlan& plan) { return plan.refusal ? plan.refusal->why : ByteString(); }

ByteString fault_json(std::size_t row, const ModuleCheck& check) {
    const FaultCheck& fault = check.faults[row];
    ByteString line = fault_line(row, fault);
    FaultState state = fault.state;
    std::vector<ByteString> fixing_sets = fault.fixing_sets, patched_by = fault.patched_by;
    // A row whose code lies in another member, as --check says it.
    if (fault.state == FaultState::not_present)
        for (const MemberFault& there : check.member_faults)
            if (there.row == row) {
                line = member_fault_line(there);
                state = there.fixing_sets.empty() ? FaultState::patched_by_korvane : FaultState::present;
                fixing_sets = there.fixing_sets;
                patched_by = there.patched_by;
            }
    // What the image holds, as the line says it, less "NAME (symptom): "
    // and, where a set fixes it, less the sets, which come as a list.
    ByteString found = line.substr(fault_title(row).size() + 2);
    if (state == FaultState::present) found = found.substr(0, found.rfind("; set "));
    return JsonObject()
        .text("name", ByteString(FixTable[row].name))
        .text("symptom", ByteString(FixTable[row].symptom))
        .text("state", state_name(state))
        .text("found", found)
        .raw("fixingSets", quoted_list(state == FaultState::present ? fixing_sets : std::vector<ByteString>{}))
        .raw("patchedBy", quoted_list(patched_by))
        .text("line", line)
        .json();
}

// One way to run the fix: korvane-fix IMAGE (asked empty) or IMAGE --set NAME.
ByteString choice_json(const ByteString& image_name, const BiosImageFile& image, const ModuleCheck& check,
                       const std::vector<BlockSet>& sets, const ByteString& asked_set) {
    const FixPlan plan = plan_fix(image_name, image, check, sets, asked_set, false);
    const ByteString taken = asked_set.empty() ? taken_set(plan) : asked_set;
    std::vector<ByteString> fixes;
    ByteString reach_line;
    if (const BlockSet* set = find_set(sets, taken)) {
        for (std::size_t row = 0; row < FixTable.size(); ++row)
            if (set_fixes_row(check, row, set->name)) fixes.push_back(ByteString(FixTable[row].name));
        // As korvane-fix says it: a set other than the check's names itself.
        reach_line = "INT 13h after the fix" + (taken == check.chosen_set ? ByteString() : " with set " + taken) + ": " +
                     reach_text(reach_after_fix(check, taken));
    }
    return JsonObject()
        .text("set", taken)
        .text("asked", asked_set)
        .text("refusal", refusal_text(plan))
        .raw("fixes", quoted_list(fixes))
        .text("reachLine", reach_line)
        .json();
}

ByteString check_json(const ByteString& image_name) {
    JsonObject out;
    out.text("image", image_name);
    std::vector<BlockSet> sets;
    BiosImageFile image;
    MaybeRefusal refusal = load_our_sets(program_folder_path, sets);
    if (!refusal) refusal = read_bios_image(image_name, image);
    if (refusal) return out.text("refusal", refusal->why).json();
    const ShownFields fields = read_shown_fields(image.module);
    const ModuleCheck check = check_image(image.bytes, image.module, sets);
    std::vector<ByteString> faults;
    for (std::size_t row = 0; row < check.faults.size(); ++row) faults.push_back(fault_json(row, check));
    // The check's "to fix" and "INT 13h after the fix" lines, as it shows them.
    ByteString to_fix, reach_line;
    for (const ByteString& line : check_lines(image_name, fields, check, image.rebuild_refusal)) {
        const ByteString text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
        if (text.starts_with("to fix: ")) to_fix = text;
        if (text.starts_with("INT 13h after the fix: ")) reach_line = text;
    }
    // korvane-fix IMAGE first, then each other set as --set NAME would run it.
    const ByteString taken = taken_set(plan_fix(image_name, image, check, sets, "", false));
    std::vector<ByteString> choices;
    choices.push_back(choice_json(image_name, image, check, sets, ""));
    for (const BlockSet& set : sets)
        if (set.name != taken) choices.push_back(choice_json(image_name, image, check, sets, set.name));
    const FixTargets targets = fix_targets(FixRequest{image_name, {}, {}});
    out.text("refusal", "")
        .text("biosString", fields.bios_string)
        .text("biosId", fields.bios_id)
        .raw("faults", json_list(faults))
        .text("chosenSet", check.chosen_set)
        .text("toFix", to_fix)
        .text("reachLine", reach_line)
        .raw("choices", json_list(choices))
        .text("outputName", targets.output.filename().string())
        .text("logName", targets.log.filename().string());
    return out.json();
}

// What the fix run did, from the image and the new image it wrote: the
// lines korvane-fix's report gives for them.
ByteString fix_json(const ByteString& image_name, const ByteString& asked_set) {
    JsonObject out;
    out.text("image", image_name).text("asked", asked_set);
    ByteString shown_refusal;
    int exit_code = 1;
    {
        KeptStream err(std::cerr);
        exit_code = run_fix_command(fix_arguments(image_name, asked_set));
        shown_refusal = err.text();
    }
    out.number("exitCode", exit_code).text("refusal", exit_code == 0 ? ByteString() : refusal_of(shown_refusal));
    if (exit_code != 0) return out.json();
    std::vector<BlockSet> sets;
    BiosImageFile image, written;
    const FixTargets targets = fix_targets(FixRequest{image_name, {}, {}});
    MaybeRefusal refusal = load_our_sets(program_folder_path, sets);
    if (!refusal) refusal = read_bios_image(image_name, image);
    if (!refusal) refusal = read_bios_image(targets.output, written);
    if (refusal) return out.text("readBack", refusal->why).json();
    const ModuleCheck before = check_image(image.bytes, image.module, sets);
    const ByteString taken = asked_set.empty() ? taken_set(plan_fix(image_name, image, before, sets, "", false)) : asked_set;
    const BlockSet& set = *find_set(sets, taken);
    const ModuleCheck after = check_image(written.bytes, written.module, sets);
    std::vector<ByteString> faults;
    const std::vector<ByteString> summary = fix_summary(before, set, after);
    for (std::size_t row = 0; row < summary.size(); ++row) {
        // "fixed: NAME (symptom)[: why]": what was done, and why where it says.
        const ByteString& line = summary[row];
        const std::size_t word_end = line.find(": ");
        const std::size_t why_at = word_end + 2 + fault_title(row).size();
        faults.push_back(JsonObject()
                             .text("name", ByteString(FixTable[row].name))
                             .text("symptom", ByteString(FixTable[row].symptom))
                             .text("outcome", line.substr(0, word_end))
                             .text("why", why_at + 2 <= line.size() ? line.substr(why_at + 2) : ByteString())
                             .text("line", line)
                             .json());
    }
    out.text("set", taken)
        .raw("faults", json_list(faults))
        .raw("ownPatches", quoted_list(own_patch_lines(before.own_patches)))
        .text("reachLine", "INT 13h after the fix: " + reach_text(reach_after_fix(before, taken)))
        .text("output", targets.output.string())
        .text("outputName", targets.output.filename().string())
        .text("log", targets.log.string())
        .text("logName", targets.log.filename().string());
    return out.json();
}

// Handed back to the page, which copies it at once.
ByteString answer;

}  // namespace

extern "C" {

// korvane-fix --version's line.
const char* korvane_web_version() {
    std::ostringstream shown;
    std::streambuf* const was = std::cout.rdbuf(shown.rdbuf());
    run_fix_command({"--version"});
    std::cout.rdbuf(was);
    answer = without_line_end(shown.str());
    return answer.c_str();
}

// korvane-fix --check IMAGE: its lines on stdout, a refusal on stderr.
int korvane_web_check(const char* image) { return run_fix_command({"--check", image}); }

// What korvane-fix --check IMAGE finds, as JSON: the BIOS string and ID,
// each fault, the set korvane-fix IMAGE takes, and each way to run the fix
// (korvane-fix IMAGE, then IMAGE --set NAME for each other set) with
// korvane-fix's refusal of it before any work, if it would refuse.
const char* korvane_web_check_json(const char* image) {
    answer = check_json(image);
    return answer.c_str();
}

// korvane-fix IMAGE, or IMAGE --set SET when set is not empty: NAME-fixed.EXT
// and NAME-fixed.log beside the image, its lines on stdout. Returns JSON:
// the exit code, the refusal or, fixed, what was fixed and the files' names.
const char* korvane_web_fix_json(const char* image, const char* set) {
    answer = fix_json(image, set);
    return answer.c_str();
}

}  // extern "C"
