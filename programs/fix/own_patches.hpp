#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/byte_string.hpp"
#include "programs/fix/byte_pattern.hpp"

// korvane-fix's own patches: code that korvane's fix table leaves as it
// is, but that a board fixed by korvane reaches with a disk it could not
// use before. Each writes bytes nasm assembles from its source
// (data/sets/asm), reasoned in data/sets/README.md.

// How the code goes wrong unpatched, once the fixed detection lets a big
// disk through.
enum class WrongBeyond {
    cylinder_bits,  // keeps 16 bits of the cylinder: 65,536 cylinders lower
    lba_bits,       // keeps 28 bits of the LBA: 2^28 sectors lower
};

struct OwnPatch {
    std::string_view name;         // as the report and the log name it
    std::string_view member;       // the image member that holds the code
    std::string_view source;       // the nasm source of the replacement
    std::string_view code;         // the board's routine ("..": differs from board to board)
    std::size_t replaced_at;       // where in the routine the replacement goes
    std::string_view replacement;  // as nasm assembles it; "?? ??": the jump to the board's refusal
    WrongBeyond wrong_beyond;
};

extern const std::array<OwnPatch, 2> own_patches;

// Code that marks an INT 13h extended read or write keeping too few bits
// of its address: each place must lie in the code of one of our patches;
// anywhere else the code is not what korvane-fix knows.
extern const std::array<std::string_view, 2> wrong_address_marks;

// The board's own refusal of a malformed packet (cmp al, 10h / jb near),
// found before the routine, and where its jump must lead: status 01h,
// then the common exit. The patches refuse an address beyond their bound
// through it, so the caller sees the error every caller handles.
extern const std::string_view packet_check;
extern const std::string_view packet_refusal;
extern const std::size_t packet_check_reach;  // bytes before the routine

// The routine with the replacement in place, the refusal's displacement as
// a wildcard: how a patched routine is found again.
BytePattern patched_pattern(const OwnPatch& patch);

enum class PatchState {
    unpatched,
    patched,
    no_refusal,  // the routine is there, the packet check it needs is not
};

struct PatchPlace {
    const OwnPatch* patch = nullptr;
    PatchState state = PatchState::unpatched;
    std::size_t at = 0;                   // module offset of the routine's first byte
    std::optional<std::size_t> refusal;  // module offset of the packet refusal
};

struct PatchSurvey {
    std::vector<PatchPlace> places;
    std::vector<std::size_t> unknown_marks;  // marks outside every patch's code
};

PatchSurvey survey_own_patches(const ByteString& module);

bool any_unpatched(const PatchSurvey& survey);

// True when every place can be patched or is, and no mark lies elsewhere.
bool all_patchable(const PatchSurvey& survey);

// The module with every unpatched place of the survey patched.
ByteString apply_own_patches(ByteString module, const PatchSurvey& survey);
