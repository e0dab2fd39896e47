#include "korvane/run_sequence.hpp"

#include "korvane/io/command_line.hpp"
#include "korvane/run_texts.hpp"
#include "korvane/io/output.hpp"
#include "korvane/fixes/run_fixes.hpp"
#include "korvane/stages/extraction.hpp"
#include "korvane/io/file_access.hpp"
#include "base/working_folder.hpp"
#include "korvane/stages/identification.hpp"
#include "platform/files.hpp"

namespace {

void show_usage() {
    for (const ByteString& line :
         {ByteString(banner), ByteString(), ByteString("usage: korvane.exe <file>"), ByteString(),
          ByteString("File must be the extracted Main BIOS!"),
          ByteString("You can use AWDBEDIT to extract something"),
          ByteString("that it calls 'System BIOS'. Run this patcher"),
          ByteString("on it, replace the system bios with the file"),
          ByteString("and the 32GB bug should be fixed. Have fun!"), ByteString()})
        ConsoleLine(line);
}

// The stages of the working path, in their order.
constexpr StageResult (*working_stages[])() = {extract_system_bios, identify_system_bios,
                                               fix_system_bios};

const ByteString leftover(leftover_name);

// Only the extraction's own leftover goes: a BIOS.ROM that was in the folder
// before the run is the user's, and so is the image itself.
void clean_up_current_directory(bool leftover_was_there) {
    if (leftover_was_there || platform::is_same_file(first_argument(), leftover)) return;
    delete_files(leftover);
}

}  // namespace

int run_sequence() {
    if (argument_tail().empty()) {
        show_usage();
        wait_for_key();
        return 0;
    }
    const bool leftover_was_there = platform::file_exists(leftover);
    open_run_log();
    EchoBlock({ByteString(banner), ""});
    EchoBlock({"", ByteString(extraction_notice)});
    // 0 when every check and fix could be made, 1 when one could not.
    int exit_code = 0;
    bool stopped = false;
    for (auto stage : working_stages) {
        StageResult result = stage();
        if (result != StageResult::done) exit_code = 1;
        if (result == StageResult::stopped) {
            stopped = true;
            break;
        }
    }
    if (!stopped) EchoBlock({"", ByteString(done_notice)});
    close_all_files();
    clean_up_current_directory(leftover_was_there);
    return exit_code;
}
