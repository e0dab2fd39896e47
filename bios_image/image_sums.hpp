#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lzh/lzh_member.hpp"

// The checksums of an image and of its system module, as the boot block
// and the vendors' tools keep them.

// C1, after the system member and its 0x00: the byte sum of the member.
std::size_t c1_place(const lzh::MemberHeader& system);
std::uint8_t c1_value(std::string_view member);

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

// What C3 and C7 (in either of its forms) should hold in this image.
std::uint8_t c3_value(std::string_view image, const EndBlocks& blocks);
std::uint8_t c7_from_d_value(std::string_view image, const EndBlocks& blocks);
std::uint8_t c7_from_below_value(std::string_view image, const EndBlocks& blocks);

// Which forms of the image checksums hold.
struct ImageSums {
    bool c2_new = false;   // img[d-1] == 0 and sum8[B, d) == 0
    bool c2_old = false;   // img[d-1] == sum8[d-0x1000, d-1)
    bool c3 = false;       // img[pos] == sum8[0, pos)
    bool c7_from_d = false;     // img[pos+1] == sum8[d, pos+1)
    bool c7_from_below = false; // img[pos+1] == sum8[d-0x1000, pos+1)
};

ImageSums image_sums(std::string_view image, const EndBlocks& blocks);

// The module's own zero sums (module_size bytes only).
bool m1_holds(std::string_view module);
bool m2_holds(std::string_view module);

// The PC reset tail at the module's end: EA 5B E0 00 F0, a date, 00 FC, a byte.
bool reset_tail_holds(std::string_view module);
