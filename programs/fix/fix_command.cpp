/*
 * Reads the command line of korvane-fix and sends it to the help, the version, the check of images
 * or the fix of one image. Both working paths load the block sets from the program's folder before
 * they read an image. Failures travel as a MaybeRefusal up to refused, which prints them and
 * supplies the exit code. check_images carries on after an image it cannot read, while fix stops
 * at the first refusal.
 */
#include "programs/fix/fix_command.hpp"

#include <iostream>

#include "korvane_version.hpp"
#include "platform/arguments.hpp"
#include "programs/fix/bios_image_file.hpp"
#include "programs/fix/block_sets.hpp"
#include "programs/fix/check_report.hpp"
#include "programs/fix/fix_run.hpp"
#include "programs/fix/module_check.hpp"
#include "programs/fix/program_folder.hpp"
#include "programs/fix/shown_fields.hpp"

namespace {

// "ab, c or ab255", from the table of sets.
ByteString set_names_text() {
    return set_list(std::vector<ByteString>(set_names.begin(), set_names.end()), " or ");
}

ByteString help_text() {
    // The set names are spliced in from the table, so the help follows a change of sets by itself.
    return "usage: korvane-fix IMAGE [OUTPUT] [--set NAME] [--risk-wrong-sectors]\n"
    "       korvane-fix --check IMAGE...\n"
    "       korvane-fix --help | --version\n"
    "\n"
    "Fixes the large-disk faults of an Award BIOS image: runs korvane's fixes\n"
    "and readd's rebuild on it in memory and writes only OUTPUT, by default\n"
    "NAME-fixed.EXT beside the image, and its run log NAME-fixed.log. The image\n"
    "is only read; an existing file is never replaced. The block set is the one\n"
    "--check names (--set " + set_names_text() + " to choose). The new image is checked\n"
    "before it is written; flash it with your board's own tool and keep the\n"
    "original.\n"
    "\n"
    "--check shows, without writing any file, each image's BIOS string and ID,\n"
    "each fault and which of our block sets fixes it, and what the fixed board\n"
    "reaches of a big disk through INT 13h.\n"
    "\n"
    "korvane-fix also patches INT 13h's extended reads and writes where a fixed\n"
    "board would otherwise reach the wrong sectors of a big disk, and refuses an\n"
    "image whose board would still reach them; --risk-wrong-sectors writes it\n"
    "all the same, for a board that will never see a disk above the size shown.\n"
    "\n"
    "On Windows an image dropped on korvane-fix.exe is fixed as IMAGE alone.\n"
    "\n"
    "Exit code: 0 when OUTPUT and its log were written (or --check read every\n"
    "image, or for --help and --version); 1 when korvane-fix refused, with one\n"
    "line saying why and no file written (or --check could not read an image,\n"
    "or it was started without arguments).\n";
}

const ByteString usage_hint = " (korvane-fix --help explains)";

// "korvane-fix: why" on the standard error, once, after what it printed.
int refused(const Refusal& refusal) {
    // Standard output is buffered, so without the flush the refusal could appear ahead of lines
    // printed before it.
    std::cout.flush();
    return show_refusal(std::cerr, "korvane-fix", refusal);
}

int check_images(const std::vector<ByteString>& images, const ByteString& argv0) {
    std::vector<BlockSet> sets;
    // Loaded once for all images; a failure here ends the command, as no image could be checked
    // without the sets.
    if (MaybeRefusal refusal = load_our_sets(program_folder(argv0), sets)) return refused(*refusal);
    int exit_code = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (i > 0) std::cout << "\n";
        // Made anew for each image, so nothing of the one before carries over.
        BiosImageFile image;
        if (MaybeRefusal refusal = read_bios_image(platform::path_of_text(images[i]), image)) {
            // The code is kept while the loop goes on, and a later image that reads well does not
            // set it back to 0.
            exit_code = refused(*refusal);
            continue;
        }
        // An image that reads but cannot be rebuilt still gets its lines and leaves the exit code
        // alone; its refusal is shown as the "to fix" line.
        for (const ByteString& line : check_lines(images[i], read_shown_fields(image.module),
                                                  check_image(image.bytes, image.module, sets), image.rebuild_refusal))
            std::cout << line << "\n";
    }
    return exit_code;
}

// The request of the words after the program's name, or why there is none.
MaybeRefusal fix_request(const std::vector<ByteString>& arguments, FixRequest& request) {
    std::vector<ByteString> files;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--set") {
            // Checked before the index moves on, so the next word exists when it is taken. That
            // word is the name whatever it looks like, and a repeated --set replaces the earlier
            // one.
            if (i + 1 == arguments.size()) return Refusal{"--set needs a set name: " + set_names_text()};
            request.set = arguments[++i];
        } else if (arguments[i] == risk_option) {
            request.risk_wrong_sectors = true;
        } else if (arguments[i].starts_with("-") && arguments[i].size() > 1) {
            return Refusal{"unknown option " + arguments[i] + usage_hint};
        } else {
            files.push_back(arguments[i]);
        }
    }
    // Counted after the loop because options may stand between the names: "a.bin --set ab b.bin"
    // gives the image a.bin and the output b.bin.
    if (files.empty() || files.size() > 2) return Refusal{"usage: korvane-fix IMAGE [OUTPUT]" + usage_hint};
    request.image = platform::path_of_text(files[0]);
    if (files.size() == 2) request.output = platform::path_of_text(files[1]);
    return std::nullopt;
}

int fix(const std::vector<ByteString>& arguments, const ByteString& argv0) {
    FixRequest request;
    // The words are judged before the sets are loaded, so a mistyped option is reported without
    // touching the program's folder.
    if (MaybeRefusal refusal = fix_request(arguments, request)) return refused(*refusal);
    std::vector<BlockSet> sets;
    if (MaybeRefusal refusal = load_our_sets(program_folder(argv0), sets)) return refused(*refusal);
    if (MaybeRefusal refusal = fix_image(request, sets)) return refused(*refusal);
    return 0;
}

}  // namespace

int run_korvane_fix(const std::vector<ByteString>& arguments, const ByteString& argv0) {
    // These words count only when they stand alone; "--help" beside another word goes on to
    // fix_request, which refuses it as an unknown option.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "/?")) {
        std::cout << help_text();
        return 0;
    }
    // Started with nothing to do (a double click, say): say what it does; nothing was done.
    if (arguments.empty()) {
        std::cout << help_text();
        return 1;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        std::cout << "korvane-fix " << korvane_version << "\n";
        return 0;
    }
    // Reading the first word relies on the return for empty arguments above. --check must come
    // first; in a later place fix_request refuses it.
    if (arguments[0] == "--check") {
        if (arguments.size() == 1) return refused(Refusal{"--check needs at least one image" + usage_hint});
        // Every word after --check is taken as an image name, even one that starts with a dash.
        return check_images({arguments.begin() + 1, arguments.end()}, argv0);
    }
    return fix(arguments, argv0);
}
