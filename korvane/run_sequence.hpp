#pragma once

// The whole run, top to bottom; the result is the process exit code.
int run_sequence();
