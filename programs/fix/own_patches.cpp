#include "programs/fix/own_patches.hpp"

#include <algorithm>

namespace {

constexpr std::size_t segment_size = 0x10000;

bool same_segment(std::size_t a, std::size_t b) { return a / segment_size == b / segment_size; }

std::size_t byte_at(const ByteString& data, std::size_t at) { return static_cast<unsigned char>(data[at]); }

// Where a near jump whose rel16 ends at `end` leads, in its own segment.
std::size_t near_target(const ByteString& data, std::size_t end) {
    const std::size_t rel = byte_at(data, end - 2) | byte_at(data, end - 1) << 8;
    return end / segment_size * segment_size + (end + rel) % segment_size;
}

// The nearest packet check before `routine` that jumps to the packet refusal.
std::optional<std::size_t> find_refusal(const ByteString& module, std::size_t routine) {
    const BytePattern check = parse_pattern(packet_check);
    const BytePattern refusal = parse_pattern(packet_refusal);
    const std::size_t first = routine > packet_check_reach ? routine - packet_check_reach : 0;
    for (std::size_t at = routine; at-- > first;) {
        if (!matches_at(module, at, check)) continue;
        const std::size_t target = near_target(module, at + check.bytes.size());
        if (same_segment(at, routine) && matches_at(module, target, refusal)) return target;
        return std::nullopt;  // the nearest check is the routine's own: it must be the one
    }
    return std::nullopt;
}

std::size_t pattern_length(const PatchPlace& place) { return parse_pattern(place.patch->code).bytes.size(); }

}  // namespace

BytePattern patched_pattern(const OwnPatch& patch) {
    BytePattern routine = parse_pattern(patch.code);
    const BytePattern replacement = parse_pattern(patch.replacement);
    std::copy(replacement.bytes.begin(), replacement.bytes.end(), routine.bytes.begin() + static_cast<long>(patch.replaced_at));
    for (std::size_t at : replacement.worked_out) routine.worked_out.push_back(patch.replaced_at + at);
    return routine;
}

PatchSurvey survey_own_patches(const ByteString& module) {
    PatchSurvey survey;
    for (const OwnPatch& patch : own_patches) {
        for (std::size_t at : pattern_matches(module, parse_pattern(patch.code))) {
            const std::optional<std::size_t> refusal = find_refusal(module, at);
            survey.places.push_back({&patch, refusal ? PatchState::unpatched : PatchState::no_refusal, at, refusal});
        }
        for (std::size_t at : pattern_matches(module, patched_pattern(patch)))
            survey.places.push_back({&patch, PatchState::patched, at, find_refusal(module, at)});
    }
    std::sort(survey.places.begin(), survey.places.end(),
              [](const PatchPlace& a, const PatchPlace& b) { return a.at < b.at; });
    for (std::string_view mark_text : wrong_address_marks) {
        for (std::size_t mark : pattern_matches(module, parse_pattern(mark_text))) {
            const bool known = std::any_of(survey.places.begin(), survey.places.end(), [&](const PatchPlace& place) {
                return place.state != PatchState::no_refusal && mark >= place.at && mark < place.at + pattern_length(place);
            });
            if (!known) survey.unknown_marks.push_back(mark);
        }
    }
    std::sort(survey.unknown_marks.begin(), survey.unknown_marks.end());
    return survey;
}

bool any_unpatched(const PatchSurvey& survey) {
    return std::any_of(survey.places.begin(), survey.places.end(),
                       [](const PatchPlace& place) { return place.state == PatchState::unpatched; });
}

bool all_patchable(const PatchSurvey& survey) {
    return survey.unknown_marks.empty() &&
           std::none_of(survey.places.begin(), survey.places.end(),
                        [](const PatchPlace& place) { return place.state == PatchState::no_refusal; });
}

ByteString apply_own_patches(ByteString module, const PatchSurvey& survey) {
    for (const PatchPlace& place : survey.places) {
        if (place.state != PatchState::unpatched) continue;
        const BytePattern replacement = parse_pattern(place.patch->replacement);
        const std::size_t start = place.at + place.patch->replaced_at;
        write_pattern(module, start, replacement);
        // The one worked-out field: the rel16 of the jump to the refusal.
        const std::size_t end = start + replacement.worked_out.back() + 1;
        const std::size_t rel = (*place.refusal - end) % segment_size;
        module[end - 2] = static_cast<char>(rel & 0xFF);
        module[end - 1] = static_cast<char>(rel >> 8);
    }
    return module;
}
