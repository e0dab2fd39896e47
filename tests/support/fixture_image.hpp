#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A 128 KiB image laid out and summed as real ones are, made with our
// encoder: the system member at 0 with 0x00 and C1, a second member, 0xFF
// fill, the block before the decompression block (C2), the decompression
// block with its marker at 1B000h, C3 and C7, and a module that keeps M1,
// M2, the reset tail and identification fields of its own.
struct FixtureImage {
    std::string module;
    std::string image;
    std::size_t chain_end = 0;  // after the last member's 0x00
};

// room: bytes of 0xFF after the chain before leftover bytes stop it (0: fill
// right up to the block before d). seed varies the content and the fields.
FixtureImage fixture_image(std::uint32_t seed, std::size_t room = 0);

// Sets M2's and then M1's balancing byte so that both sum to zero.
void balance_sums(std::string& module);

constexpr std::size_t fixture_d = 0x1B000;
constexpr std::size_t fixture_c3 = 0x1BFFE;
