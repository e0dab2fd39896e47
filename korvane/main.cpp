#include "korvane/io/command_line.hpp"
#include "korvane/run_sequence.hpp"
#include "platform/console.hpp"
#include "platform/system.hpp"

int main(int argc, char** argv) {
    platform::set_up_console();
    remember_command_line(platform::process_command_line(argc, argv));
    if (!platform::set_up_thread_state()) platform::end_process(255);
    platform::end_process(run_sequence());
}
