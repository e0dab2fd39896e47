#include "korvane/run_sequence.hpp"

#include "korvane/io/command_line.hpp"
#include "korvane/io/output.hpp"
#include "korvane/fixes/run_fixes.hpp"
#include "korvane/stages/extraction.hpp"
#include "korvane/io/file_access.hpp"
#include "korvane/io/file_names.hpp"
#include "korvane/stages/identification.hpp"
#include "platform/files.hpp"

namespace {

const ByteString banner = "Varnex   by the korvane developers <korvane@users.noreply.invalid>";

void show_usage() {
    for (const ByteString& line :
         {banner, ByteString(), ByteString("usage: korvane.exe <file>"), ByteString(),
          ByteString("File must be the extracted Main BIOS!"),
          ByteString("You can use AWDBEDIT to extract something"),
          ByteString("that it calls 'System BIOS'. Run this patcher"),
          ByteString("on it, replace the system bios with the file"),
          ByteString("and the 32GB bug should be fixed. Have fun!"), ByteString()})
        ConsoleLine(line);
}

// The stages of the working path, in their order.
constexpr void (*working_stages[])() = {extract_system_bios, identify_system_bios,
                                        fix_system_bios};

void clean_up_current_directory() {
    // A user's image may itself be called BIOS.ROM: never delete the input.
    const ByteString leftover(leftover_name);
    if (platform::is_same_file(first_argument(), leftover)) return;
    delete_files(leftover);
}

}  // namespace

int run_sequence() {
    constexpr int exit_code = 0;
    if (argument_tail().empty()) {
        show_usage();
        wait_for_key();
        return exit_code;
    }
    open_run_log();
    EchoBlock({banner, ""});
    EchoBlock({"", "We will extract the ORIGINAL.TMP file now."});
    for (auto stage : working_stages) stage();
    EchoBlock({"", "DONE. Please readd ORIGINAL.TMP back into the BIOS file ;)"});
    close_all_files();
    clean_up_current_directory();
    return exit_code;
}
