#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An image laid out and summed as real ones are, made with our encoder: by
// default 128 KiB with the system member at 0 with 0x00 and C1, a second
// member, 0xFF fill, the block before the decompression block (C2), the
// decompression block with its marker at 1B000h, C3 and C7, and a module
// that keeps M1, M2, the reset tail and identification fields of its own.
struct FixtureImage {
    std::string module;
    std::string image;
    std::size_t chain_end = 0;  // after the last member's 0x00 (or the member itself, when it has none)
    std::size_t d = 0;          // the decompression block
    std::size_t c3 = 0;         // C3's place, C7 right after it
};

// The layouts real images show besides the usual one.
struct FixtureShape {
    // Bytes of 0xFF after the chain before leftover bytes stop it (0: fill
    // right up to the block before d).
    std::size_t room = 0;
    // false: the chain's last member runs straight into the fill, without its 0x00.
    bool zero_after_last = true;
    // Not 0: a 256 KiB image whose module is split here. Its main part is
    // the system member at 20000h; the rest is a member at offset 0 loaded
    // right after it, at 5000:split_at (as a linear address past 64 KiB).
    std::size_t split_at = 0;
};

// seed varies the content and the fields.
FixtureImage fixture_image(std::uint32_t seed, std::size_t room = 0);
FixtureImage fixture_image(std::uint32_t seed, const FixtureShape& shape);

// The module with `count` bytes from `from` on changed, each to another
// value (the same values every time).
std::string changed(std::string module, std::size_t from, std::size_t count);

// Sets M2's and then M1's balancing byte so that both sum to zero.
void balance_sums(std::string& module);

// The places of the default 128 KiB image.
constexpr std::size_t fixture_d = 0x1B000;
constexpr std::size_t fixture_c3 = 0x1BFFE;
