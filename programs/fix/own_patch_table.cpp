#include "programs/fix/own_patches.hpp"

// The routines are those of the Award BIOS's INT 13h extended functions
// (42h-44h, 47h) after the packet check: the same bytes, call targets
// apart, on every board of ../shared/roms that has the extensions.
const std::array<OwnPatch, 2> own_patches{{
    {"INT 13h extended CHS cylinder bound", "system module", "data/sets/asm/int13_chs_bound.asm",
     // The sectors per track pushed, heads x sectors into ECX, the LBA into
     // EDX:EAX; div ecx / pop cx / push ax: the cylinder goes on as 16 bits.
     "8A C1 8A 56 FF E8 .. .. 8A C8 51 8A C5 8A 56 FF E8 .. .. F6 E1 66 0F B7 C8 "
     "BB 0C 00 E8 .. .. 66 8B D0 BB 08 00 E8 .. .. "
     "66 F7 F1 59 50 0F B6 C9 8B C2 66 C1 EA 10 F7 F1 8A 6E FC 8A 4E FF 80 E1 01 C0 E1 04 "
     "80 C9 A0 24 0F 0A C8 5B 51 53 FE C2 "
     "BB 02 00 E8 .. .. 8A E2 50 E9 .. ..",
     40,
     "66 F7 F1 59 66 3D FF FF 00 00 0F 87 ?? ?? 93 92 F6 F1 88 E2 8A 6E FC 24 0F 0C A0 F6 46 FF 01 "
     "74 02 0C 10 88 C1 51 53 42",
     WrongBeyond::cylinder_bits},
    {"INT 13h extended LBA bound", "system module", "data/sets/asm/int13_lba_bound.asm",
     // In LBA mode: the LBA's low dword read, bits 24-27 into the drive/head
     // byte with and dl, 0Fh; bits 28-31 and the high dword go nowhere.
     "75 36 BB 08 00 E8 .. .. "
     "66 8B D0 8A 7E FC 8A 5E FF 80 E3 01 C0 E3 04 80 CB E0 66 C1 EA 18 80 E2 0F 0A DA 53 "
     "66 8B D0 66 C1 E8 08 50 "
     "BB 02 00 E8 .. .. 8A E2 50 E9 .. ..",
     8,
     "66 89 C2 66 C1 E8 18 3C 10 0F 83 ?? ?? 0C E0 F6 46 FF 01 74 02 0C 10 8A 66 FC 50 66 89 D0 66 C1 E8 08 50 90",
     WrongBeyond::lba_bits},
}};

const std::array<std::string_view, 2> wrong_address_marks{
    "66 F7 F1 59 50 0F B6 C9 8B C2 66 C1 EA 10 F7 F1",  // div ecx / pop cx / push ax: a 16-bit cylinder
    "80 CB E0 66 C1 EA 18 80 E2 0F",                     // or bl, 0E0h / shr edx, 24 / and dl, 0Fh: 28 bits
};

const std::string_view packet_check = "3C 10 0F 82 .. ..";
const std::string_view packet_refusal = "C7 46 02 00 01 E9";
const std::size_t packet_check_reach = 0x100;
