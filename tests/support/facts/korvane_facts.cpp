// Prints, as JSON, the facts of korvane's code that the Python tests and
// the boot harness need: the fix table, the identification fields, the
// file names of a run, the pieces of the extraction command line, the
// lines a run opens and closes with and the shape of its "Wrote" line, and
// where the module runs in a board's memory and which row is the summary's.
// The tests read them from here so that they never hold a copy of their own.
//
//   korvane_facts

#include <cstdio>
#include <string>
#include <string_view>

#include "bios_image/image_layout.hpp"
#include "korvane/fixes/block_patch.hpp"
#include "korvane/fixes/fix_table.hpp"
#include "korvane/run_texts.hpp"
#include "base/working_folder.hpp"
#include "korvane/stages/extraction.hpp"
#include "korvane/stages/identification.hpp"
#include "programs/fix/block_sets.hpp"
#include "programs/fix/fix_command.hpp"
#include "programs/fix/fix_run.hpp"
#include "programs/fix/module_check.hpp"
#include "programs/fix/own_patches.hpp"

namespace {

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string field(std::string_view name, const std::string& value) {
    return quoted(name) + ": " + value;
}

std::string fix_row(const FixDefinition& row) {
    return "{" + field("name", quoted(row.name)) + ", " + field("symptom", quoted(row.symptom)) + ", " +
           field("heading", quoted(row.heading)) + ", " +
           field("search_file", quoted(row.search_file)) + ", " +
           field("replacement_file", quoted(row.replacement_file)) + ", " +
           field("not_found_message", quoted(row.not_found_message)) + ", " +
           field("located_prefix", quoted(row.located_prefix)) + ", " +
           field("fixing_message", quoted(row.fixing_message)) + ", " +
           field("summary_line", quoted(row.summary_line)) + ", " +
           field("guard", row.guard ? std::to_string(*row.guard) : "null") + ", " +
           field("write_offset", std::to_string(row.write_offset)) + "}";
}

std::string identification_field(const IdentificationField& row) {
    return "{" + field("line_start", quoted(row.line_start)) + ", " +
           field("position", std::to_string(row.position)) + ", " +
           field("length", std::to_string(row.length)) + "}";
}

template <typename Rows, typename Show>
std::string list(const Rows& rows, Show show) {
    std::string out = "[";
    for (const auto& row : rows) out += (out.size() > 1 ? ",\n  " : "\n  ") + show(row);
    return out + "]";
}

std::string own_patch(const OwnPatch& patch) {
    return "{" + field("name", quoted(patch.name)) + ", " + field("member", quoted(patch.member)) + ", " +
           field("source", quoted(patch.source)) + ", " + field("code", quoted(patch.code)) + ", " +
           field("replaced_at", std::to_string(patch.replaced_at)) + ", " +
           field("replacement", quoted(patch.replacement)) + ", " +
           field("wrong_beyond", quoted(patch.wrong_beyond == WrongBeyond::lba_bits ? "lba_bits" : "cylinder_bits")) +
           "}";
}

std::string set_geometry(const SetGeometry& set) {
    return "{" + field("name", quoted(set.name)) + ", " +
           field("big_disk_sectors", std::to_string(set.big_disk_sectors)) + "}";
}

// The "Wrote" line around its byte list and its position: what comes
// before the list, and what between the list and the position.
std::string wrote_shape() {
    const std::string list = "\x01";
    const std::string line = wrote_line(list, 0);
    const std::size_t at = line.find(list);
    const std::string before = line.substr(0, at);
    const std::string between = line.substr(at + list.size(), line.size() - at - list.size() - 1);
    return "{" + field("start", quoted(std::string_view(before))) + ", " +
           field("separator", quoted(std::string_view(between))) + "}";
}

}  // namespace

int main() {
    const std::string json =
        "{" + field("fix_table", list(FixTable, fix_row)) + ",\n" +
        field("identification_fields", list(IdentificationFields, identification_field)) + ",\n" +
        field("file_names", "{" + field("module", quoted(module_file_name)) + ", " +
                                field("run_log", quoted(run_log_name)) + ", " +
                                field("leftover", quoted(leftover_name)) + "}") + ",\n" +
        field("extraction", "{" + field("program", quoted(extraction_program)) + ", " +
                                field("tool", quoted(extraction_tool)) + ", " +
                                field("keys", quoted(extraction_keys)) + ", " +
                                field("command_buffer_size", std::to_string(command_buffer_size)) +
                                "}") + ",\n" +
        field("own_patches", list(own_patches, own_patch)) + ",\n" +
        field("wrong_address_marks", list(wrong_address_marks, [](std::string_view mark) { return quoted(mark); })) + ",\n" +
        field("packet_check", quoted(packet_check)) + ",\n" +
        field("packet_refusal", quoted(packet_refusal)) + ",\n" +
        field("set_geometries", list(set_geometries, set_geometry)) + ",\n" +
        field("risk_option", quoted(risk_option)) + ",\n" +
        field("close_prompt", quoted(close_prompt)) + ",\n" +
        field("run_texts", "{" + field("banner", quoted(banner)) + ", " +
                               field("extraction_notice", quoted(extraction_notice)) + ", " +
                               field("done_notice", quoted(done_notice)) + "}") + ",\n" +
        field("wrote_line", wrote_shape()) + ",\n" +
        field("module_run_end", std::to_string(module_run_end)) + ",\n" +
        field("module_size", std::to_string(module_size)) + ",\n" +
        field("summary_row", std::to_string(summary_row)) +
        "}\n";
    std::fputs(json.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
