#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The byte sums of an image and of its system module, as the boot block and
// the vendors' tools keep them.

// sum8[from, to): the byte sum mod 256.
std::uint8_t sum8(std::string_view bytes, std::size_t from, std::size_t to);

// The blocks at the end of an image, found from the decompression block's
// marker. found is false when the marker is missing or not where the
// decompression block can start.
struct EndBlocks {
    bool found = false;
    std::size_t decompression = 0;  // d
    std::size_t before_block = 0;   // B, start of the block before d
    std::size_t c3_place = 0;       // C3 at this offset, C7 right after it
};

EndBlocks find_end_blocks(std::string_view image);

// Which forms of the image checksums hold.
struct ImageSums {
    bool c2_new = false;   // img[d-1] == 0 and sum8[B, d) == 0
    bool c2_old = false;   // img[d-1] == sum8[d-0x1000, d-1)
    bool c3 = false;       // img[pos] == sum8[0, pos)
    bool c7_from_d = false;     // img[pos+1] == sum8[d, pos+1)
    bool c7_from_below = false; // img[pos+1] == sum8[d-0x1000, pos+1)
};

ImageSums image_sums(std::string_view image, const EndBlocks& blocks);

// Where the module's own zero sums lie and the bytes that keep them.
constexpr std::size_t module_size = 0x20000;
constexpr std::size_t m1_from = 0x10000, m1_to = 0x20000;
constexpr std::size_t m2_from = 0x1E000, m2_to = 0x1FFEF;
constexpr std::size_t m2_balance = 0x1FFEE;  // last byte of M2's range
constexpr std::size_t m1_balance = 0x1FFFF;  // last byte of M1's range, after the 0xFC model byte

bool m1_holds(std::string_view module);
bool m2_holds(std::string_view module);

// The PC reset tail at the module's end: EA 5B E0 00 F0, a date, 00 FC, a byte.
bool reset_tail_holds(std::string_view module);
