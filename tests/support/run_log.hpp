#pragma once

#include <string>
#include <vector>

// The lines of the run log as written so far, without their CR LF; a line
// that does not end in CR LF is marked so that the test sees it.
std::vector<std::string> run_log_lines();
