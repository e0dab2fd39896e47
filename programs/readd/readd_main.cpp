#include <vector>

#include "programs/readd/readd_run.hpp"

int main(int argc, char** argv) {
    std::vector<ByteString> arguments(argv + 1, argv + argc);
    return run_readd(arguments);
}
