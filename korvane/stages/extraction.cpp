#include "korvane/stages/extraction.hpp"

#include "korvane/io/command_line.hpp"
#include "platform/process.hpp"

ByteString extraction_command(const ByteString& image_path) {
    ByteString command = ByteString(extraction_program) + " " + ByteString(extraction_tool) + " " +
                         image_path + " " + ByteString(extraction_keys);
    if (command.size() > command_buffer_size) command.resize(command_buffer_size);
    return command;
}

void extract_system_bios() {
    platform::pause_milliseconds(1000);
    platform::run_command_and_wait(extraction_command(first_argument()));
}
