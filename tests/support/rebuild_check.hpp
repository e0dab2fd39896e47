#pragma once

#include <string>
#include <vector>

// Everything a rebuilt image must show, judged without GoogleTest so that
// images can be checked side by side: its system member decodes to the
// expected module with our decoder and with lhasa's, every rule that held
// on the original holds on it, and bytes outside the chain and the places
// of C3 and C7 are the original's. Each fault is one line.
std::vector<std::string> rebuild_faults(const std::string& original, const std::string& rebuilt,
                                        const std::string& expected_module);
