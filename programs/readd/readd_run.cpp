#include "programs/readd/readd_run.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "base/refusal.hpp"
#include "base/working_folder.hpp"
#include "bios_image/image_chain.hpp"
#include "bios_image/image_layout.hpp"
#include "programs/readd/image_rebuild.hpp"
#include "programs/readd/module_match.hpp"
#include "programs/common/whole_file.hpp"
#include "programs/readd/output_file.hpp"
#include "korvane_version.hpp"
#include "programs/readd/readd_report.hpp"

namespace {

const ByteString module_file(module_file_name);

const char* const help_text =
    "usage: readd IMAGE [OUTPUT]\n"
    "Puts original.tmp of the working folder (the module korvane patched) back\n"
    "into the BIOS image IMAGE and writes the result to OUTPUT, by default\n"
    "IMAGE's name with -fixed before its extension, in the working folder.\n"
    "IMAGE is only read; an existing OUTPUT is never replaced. The module is\n"
    "packed again, the module chain and the image checksums are rebuilt, and\n"
    "the new image is decoded and checked before it is written.\n"
    "\n"
    "Exit code: 0 when OUTPUT was written (or for --help and --version); 1 when\n"
    "readd refused, with one line on the standard error saying why and no file\n"
    "written.\n";

// The file's bytes, or why readd refuses it.
MaybeRefusal read_file(const ByteString& name, const char* what, ByteString& bytes) {
    switch (read_whole_file(std::filesystem::path(name), largest_image, bytes)) {
    case WholeFileRead::missing:
    case WholeFileRead::not_a_file:
        return Refusal{ByteString(what) + " " + name + " is missing or not a file"};
    case WholeFileRead::too_large:
        return Refusal{ByteString(what) + " " + name + " is larger than 1 MiB: not a BIOS image"};
    case WholeFileRead::unreadable:
        return Refusal{"cannot read " + name};
    case WholeFileRead::read:
        break;
    }
    if (bytes.empty()) return Refusal{ByteString(what) + " " + name + " is empty"};
    return std::nullopt;
}

// Rebuilds IMAGE with the module and writes OUTPUT; fills the report on success.
MaybeRefusal readd(const ByteString& image_name, const ByteString& output, RunReport& report) {
    if (MaybeRefusal refusal = output_refusal(image_name, output)) return refusal;
    ByteString image, patched;
    if (MaybeRefusal refusal = read_file(image_name, "IMAGE", image)) return refusal;
    if (MaybeRefusal refusal = read_file(module_file, "the module", patched)) return refusal;

    if (image.size() % flash_unit != 0)
        return Refusal{image_name + " is " + std::to_string(image.size()) +
                       " bytes, not a whole number of 64 KiB: truncated?"};
    const ImageChain chain = walk_chain(image);
    if (chain.refusal) return Refusal{image_name + ": " + chain.refusal->why};
    const DecodedModule original = decode_system_module(image, chain);
    if (original.refusal) return Refusal{image_name + ": " + original.refusal->why};
    ReaddImage rebuilt = readd_image(image_name, image, chain, original, patched, output);
    if (rebuilt.refusal) return rebuilt.refusal;
    if (MaybeRefusal refusal = write_output(output, rebuilt.image)) return refusal;
    report = std::move(rebuilt.report);
    return std::nullopt;
}

// The refusals before any file is read.
MaybeRefusal arguments_refusal(const std::vector<ByteString>& arguments) {
    if (arguments.empty() || arguments.size() > 2) return Refusal{"usage: readd IMAGE [OUTPUT] (readd --help explains)"};
    if (!arguments[0].empty() && arguments[0][0] == '-')
        return Refusal{"unknown option " + arguments[0] + " (readd --help explains)"};
    return std::nullopt;
}

}  // namespace

ReaddImage readd_image(const ByteString& image_name, std::string_view image, const ImageChain& chain,
                       const DecodedModule& original, std::string_view patched, const ByteString& output_name,
                       lzh::DecodeMemo* memo) {
    ReaddImage result;
    auto refused = [&](Refusal refusal) {
        result.refusal = std::move(refusal);
        return result;
    };
    const ModuleMatch match = match_module(original.module, patched);
    if (match.refusal) return refused(*match.refusal);
    // A repacked image that fixes nothing would only be flashed in vain.
    if (match.changed.empty())
        return refused(Refusal{ByteString(module_file) +
                               " is the image's own module, unchanged: korvane fixed nothing, so there is nothing to put back"});
    ImageRebuild rebuilt = rebuild_image(image, chain, original, patched, memo);
    if (rebuilt.refusal) return refused(*rebuilt.refusal);

    RunReport& report = result.report;
    report.image = image_name;
    report.module = module_file;
    report.output = output_name;
    report.changed = match.changed;
    report.balanced = rebuilt.balanced;
    report.packed = rebuilt.packed;
    report.chain_end_before = chain.segments.back().end;
    report.chain_end_after = rebuilt.segment_ends.back();
    report.room_end = chain.room_end;
    report.c1_before_at = rebuilt.c1_before_at;
    report.c1 = rebuilt.c1;
    report.image_sums = rebuilt.image_sums;
    report.end_blocks = chain.blocks.found;
    report.rules = rebuilt.rules;
    result.image = std::move(rebuilt.image);
    result.module = std::move(rebuilt.module);
    return result;
}

ByteString report_text(const RunReport& report) {
    std::ostringstream text;
    print_report(text, report);
    return text.str();
}

int run_readd(const std::vector<ByteString>& arguments) {
    if (arguments.size() == 1 && arguments[0] == "--version") {
        std::cout << "readd " << korvane_version << "\n";
        return 0;
    }
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "/?")) {
        std::cout << help_text;
        return 0;
    }
    if (MaybeRefusal refusal = arguments_refusal(arguments)) return show_refusal(std::cerr, "readd", *refusal);
    const ByteString output = arguments.size() == 2 ? arguments[1] : default_output_name(arguments[0]);
    RunReport report;
    if (MaybeRefusal refusal = readd(arguments[0], output, report)) return show_refusal(std::cerr, "readd", *refusal);
    print_report(std::cout, report);
    return 0;
}
