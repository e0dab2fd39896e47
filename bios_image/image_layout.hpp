#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Where an Award BIOS image keeps its parts, as measured on real images.

// The system module is the member loaded at 5000:0000, and it sits at one
// of these offsets (other 5000h members elsewhere are logos).
constexpr std::size_t system_places[] = {0, 0x20000};
constexpr std::uint16_t system_segment = 0x5000;
constexpr std::uint32_t system_address = 0x50000;  // 5000:0000

// Where a board runs the system module once POST has copied it to shadow
// RAM: it ends at the top of the first megabyte, so a 128 KiB module starts
// at E000:0000 and its second half is the F000 segment.
constexpr std::uint32_t module_run_end = 0x100000;

// Flash chips hold whole 64 KiB units: an image of another length is cut.
constexpr std::size_t flash_unit = 0x10000;

// Jumps over 0xFF fill in the chain land on these boundaries.
constexpr std::size_t jump_alignment = 0x4000;

// Every image keeps its boot block in its last 8 KiB.
constexpr std::size_t boot_block_size = 0x2000;

// The decompression block's marker, and how far below the image's end the
// block starts in every image measured.
constexpr std::string_view marker_start = "= ";
constexpr std::string_view marker_end = " Decompression Bios =";
constexpr std::size_t marker_longest = 64;
constexpr std::size_t decompression_distances[] = {0x3000, 0x3C00, 0x4000, 0x5000, 0x6000, 0x8C00, 0x9000, 0xA000};

// The largest image readd rebuilds and korvane-fix reads: 8 Mbit, the
// largest flash chip of these boards (every real one is 128 to 512 KiB).
constexpr std::size_t largest_image = 1024 * 1024;

// The largest module we accept, decoded or already extracted, both parts
// together: every real one is 128 KiB.
constexpr std::size_t largest_module = 1024 * 1024;

// The module's own zero sums and the bytes that keep them.
constexpr std::size_t module_size = 0x20000;
constexpr std::size_t m1_from = 0x10000, m1_to = 0x20000;
constexpr std::size_t m2_from = 0x1E000, m2_to = 0x1FFEF;
constexpr std::size_t m2_balance = 0x1FFEE;  // last byte of M2's range
constexpr std::size_t m1_balance = 0x1FFFF;  // last byte of M1's range, after the 0xFC model byte
