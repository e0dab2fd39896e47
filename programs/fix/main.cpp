#include <iostream>
#include <vector>

#include "korvane/io/output.hpp"
#include "platform/console.hpp"
#include "programs/fix/fix_command.hpp"

int main(int argc, char** argv) {
    std::vector<ByteString> arguments(argv + 1, argv + argc);
    const int exit_code = run_korvane_fix(arguments, argc > 0 ? argv[0] : "");
    // An image dropped on the program in Explorer: keep the window until it is read.
    if (platform::console_is_this_programs_own()) {
        std::cout << "\nPress a key to close this window.\n";
        std::cout.flush();
        platform::set_up_console();
        wait_for_key();
    }
    return exit_code;
}
