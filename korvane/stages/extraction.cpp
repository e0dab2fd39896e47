#include "korvane/stages/extraction.hpp"

#include <string>
#include <string_view>

#include "korvane/io/command_line.hpp"
#include "korvane/io/file_access.hpp"
#include "base/working_folder.hpp"
#include "korvane/io/output.hpp"
#include "platform/process.hpp"

namespace {

// The program's name, then the rest of a line about it.
ByteString program_then(std::string_view rest) {
    ByteString line(extraction_program);
    line.append(rest);
    return line;
}

// Why the run cannot go on after the extraction, or nothing when it can.
ByteString extraction_fault(const platform::CommandRun& run) {
    switch (run.start) {
        case platform::CommandStart::not_found:
            return program_then(" was not found: nothing was extracted, checked or fixed.");
        case platform::CommandStart::not_started:
            return program_then(" could not be started: nothing was extracted, checked or fixed.");
        case platform::CommandStart::ran:
            break;
    }
    if (run.exit_code != 0)
        return program_then(" failed (exit code ") + std::to_string(run.exit_code) +
               "): nothing was checked or fixed.";
    const ByteString module_name(module_file_name);
    FileCheck module = check_existing_file(module_name);
    if (module == FileCheck::ready) return {};
    return file_check_text(module_name, module) + " Nothing was checked or fixed.";
}

}  // namespace

ByteString extraction_command(const ByteString& image_path) {
    ByteString command = program_then(" ") + ByteString(extraction_tool) + " " + image_path + " " +
                         ByteString(extraction_keys);
    if (command.size() > command_buffer_size) command.resize(command_buffer_size);
    return command;
}

StageResult extract_system_bios() {
    platform::pause_milliseconds(1000);
    ByteString fault = extraction_fault(platform::run_command_and_wait(extraction_command(first_argument())));
    if (fault.empty()) return StageResult::done;
    EchoLine(fault);
    return StageResult::stopped;
}
