// The page's entry into korvane-fix: the same program, run inside the page
// on its in-memory file system, with korvane, rk.com and readd run in
// process where the native program starts them. The page calls these by
// name (ccall); each returns what korvane-fix would and leaves its lines on
// stdout and stderr, which the page shows.
#include <fstream>
#include <iostream>
#include <vector>

#include "base/refusal.hpp"
#include "korvane/io/command_line.hpp"
#include "korvane/run_sequence.hpp"
#include "platform/system.hpp"
#include "platform/web/in_process_programs.hpp"
#include "programs/fix/bios_image_file.hpp"
#include "programs/fix/block_sets.hpp"
#include "programs/fix/fix_command.hpp"
#include "programs/fix/fix_run.hpp"
#include "programs/fix/module_check.hpp"
#include "programs/fix/program_folder.hpp"
#include "programs/readd/readd_run.hpp"
#include "programs/rk/rk_run.hpp"

namespace {

// Where the page's file system holds korvane-fix, its programs and sets/
// (the sets are embedded there when the page is built).
const ByteString program_path = "/korvane/korvane-fix";
const ByteString program_folder_path = "/korvane";

// korvane as its main() starts it, less the console set-up and the exit.
int korvane_in_process(const std::vector<ByteString>& words) {
    std::vector<ByteString> copies = words;
    std::vector<char*> argv;
    for (ByteString& word : copies) argv.push_back(word.data());
    remember_command_line(platform::process_command_line(static_cast<int>(argv.size()), argv.data()));
    return run_sequence();
}

int rk_in_process(const std::vector<ByteString>& words) { return run_rk(words); }

int readd_in_process(const std::vector<ByteString>& words) {
    return run_readd(std::vector<ByteString>(words.begin() + 1, words.end()));
}

// Each program is also a file beside korvane-fix, where it looks for them.
void add_program(const ByteString& name, platform::InProcessProgram program) {
    platform::add_in_process_program(name, program);
    std::ofstream(program_folder_path + "/" + name, std::ios::binary | std::ios::app);
}

void add_programs_once() {
    static bool added = false;
    if (added) return;
    added = true;
    add_program(program_file_name("korvane"), korvane_in_process);
    add_program("rk.com", rk_in_process);
    add_program(program_file_name("readd"), readd_in_process);
}

int run_fix_command(const std::vector<ByteString>& arguments) {
    add_programs_once();
    const int exit_code = run_korvane_fix(arguments, program_path);
    std::cout.flush();
    std::cerr.flush();
    return exit_code;
}

// Handed back to the page, which copies it at once.
ByteString answer;

}  // namespace

extern "C" {

// korvane-fix --check IMAGE
int korvane_web_check(const char* image) { return run_fix_command({"--check", image}); }

// korvane-fix IMAGE: NAME-fixed.EXT and NAME-fixed.log beside the image.
int korvane_web_fix(const char* image) { return run_fix_command({image}); }

// The set korvane-fix IMAGE takes, as its check chooses it; empty when
// there is nothing to fix or the image is refused.
const char* korvane_web_set_to_take(const char* image) {
    answer.clear();
    try {
        const BiosImageFile file = read_bios_image(image);
        if (file.rebuild_refusal) return answer.c_str();
        answer = check_module(file.module, load_block_sets(find_sets_folder(program_folder_path))).chosen_set;
    } catch (const Refusal&) {
    }
    return answer.c_str();
}

// The files korvane-fix IMAGE writes: which = 0 the new image, 1 its log.
const char* korvane_web_output_name(const char* image, int which) {
    const FixTargets targets = fix_targets(FixRequest{image, {}, {}});
    answer = (which == 0 ? targets.output : targets.log).string();
    return answer.c_str();
}

}  // extern "C"
