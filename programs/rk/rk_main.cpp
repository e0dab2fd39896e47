/*
 * Hands the command line to run_rk as words and returns its result as the exit status.
 */
#include "platform/system.hpp"
#include "programs/rk/rk_run.hpp"

int main(int argc, char** argv) { return run_rk(platform::command_words(argc, argv)); }
