#include <iostream>
#include <vector>

#include "korvane/io/output.hpp"
#include "platform/arguments.hpp"
#include "platform/console.hpp"
#include "programs/fix/fix_command.hpp"

int main(int argc, char** argv) {
    // Names as the user gave them, whatever the code page, in and out.
    platform::show_text_on_console();
    const std::vector<ByteString> words = platform::program_arguments(argc, argv);
    const std::vector<ByteString> arguments(words.begin() + (words.empty() ? 0 : 1), words.end());
    const int exit_code = run_korvane_fix(arguments, words.empty() ? ByteString() : words.front());
    // An image dropped on the program in Explorer: keep the window until it is read.
    if (platform::console_is_this_programs_own()) {
        std::cout << "\n" << close_prompt << "\n";
        std::cout.flush();
        platform::set_up_console();
        wait_for_key();
    }
    return exit_code;
}
