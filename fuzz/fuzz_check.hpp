#pragma once

#include <cstdio>
#include <cstdlib>

// A broken promise ends the run at once, so that libFuzzer keeps the input
// and the replay test fails on it.
inline void expect(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}
