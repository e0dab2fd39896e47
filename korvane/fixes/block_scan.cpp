#include "korvane/fixes/block_scan.hpp"

#include <cstddef>
#include <cstdint>

#include "base/hex_digits.hpp"
#include "korvane/fixes/block_scan_kernels.hpp"

ScanKernel chosen_scan_kernel() {
    static const ScanKernel chosen = [] {
        const ScanKernel avx2 = avx2_scan_kernel();
        return avx2 != nullptr ? avx2 : portable_scan_kernel;
    }();
    return chosen;
}

ScanPosition find_last_block_with(ScanKernel kernel, std::string_view image, std::string_view block) {
    const auto n = static_cast<std::int32_t>(image.size());
    const auto m = static_cast<std::int32_t>(block.size());
    if (n <= 0 || m <= 0 || std::int64_t{n} - m < 1) return 0;
    // Start positions 1 to n - m: the block never reaches the last byte, so
    // the search runs on the image without it.
    const auto* bytes = reinterpret_cast<const unsigned char*>(image.data());
    const auto* pattern = reinterpret_cast<const unsigned char*>(block.data());
    const std::ptrdiff_t start = kernel(bytes, std::ptrdiff_t{n} - 1, pattern, m);
    return start < 0 ? 0 : static_cast<ScanPosition>(start + 1);
}

ScanPosition find_last_block(std::string_view image, std::string_view block) {
    return find_last_block_with(chosen_scan_kernel(), image, block);
}

ByteString hex_text(std::uint32_t value) { return hex_digits(value); }
