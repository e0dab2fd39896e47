#include "korvane/fixes/block_scan_kernels.hpp"

// Builds for processors other than x86, WebAssembly among them, have no AVX2
// kernel (korvane/CMakeLists.txt picks this file or block_scan_avx2.cpp):
// find_last_block runs the portable one.
ScanKernel avx2_scan_kernel() { return nullptr; }
