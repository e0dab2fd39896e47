#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    int exit_code = -1;
    std::string error_output;
};

// Runs the program in the current folder with these words after its name
// (each passed as one argument, nothing expanded) and waits for it.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& words);
