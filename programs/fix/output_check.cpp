#include "programs/fix/output_check.hpp"

#include <cstdio>

#include "korvane/fixes/fix_decision.hpp"
#include "programs/fix/module_check.hpp"

namespace {

// The module is summed in 64 KiB parts (the E000 and F000 segments).
constexpr std::size_t segment_size = 0x10000;

ByteString hex(std::size_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%zXh", value);
    return text;
}

bool sums_to_zero(const ByteString& module, std::size_t segment) {
    unsigned char sum = 0;
    for (std::size_t at = segment * segment_size; at < module.size() && at < (segment + 1) * segment_size; ++at)
        sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(module[at]));
    return sum == 0;
}

MaybeRefusal check_nothing_left(const ByteString& module, const BlockSet& set, const char* which) {
    for (std::size_t row : rows_set_fixes(module, set))
        return Refusal{ByteString(which) + " still holds the " + ByteString(FixTable[row].name) + " that set " +
                       set.name + " fixes"};
    return std::nullopt;
}

}  // namespace

MaybeRefusal check_patched_module(const ByteString& patched, const BiosImageFile& original, const BlockSet& set) {
    if (patched.size() != original.module.size())
        return Refusal{"korvane's original.tmp is not the image's module (its size differs)"};
    for (std::size_t row : rows_set_fixes(original.module, set)) {
        FixDecision decision = decide_fix(FixTable[row], original.module, set.search_block(row));
        const std::size_t at = static_cast<std::size_t>(decision.write_position - 1);
        const ByteString& replacement = set.replacement_block(row);
        if (patched.compare(at, replacement.size(), replacement) != 0)
            return Refusal{"korvane did not patch the " + ByteString(FixTable[row].name) + " at " + hex(at)};
    }
    return check_nothing_left(patched, set, "korvane's original.tmp");
}

MaybeRefusal check_new_image(const ByteString& new_image, const ByteString& module, const BiosImageFile& original,
                             const ByteString& patched, const BlockSet& set, std::vector<ByteString>& lines) {
    if (new_image.size() != original.bytes.size()) return Refusal{"the new image's size differs from the original's"};
    if (module.size() != patched.size()) return Refusal{"the new image's system module has another size"};

    std::vector<std::size_t> others;  // bytes that differ from original.tmp
    for (std::size_t at = 0; at < module.size(); ++at) {
        if (module[at] == patched[at]) continue;
        if (patched[at] != original.module[at])
            return Refusal{"the new image lost korvane's patch at module byte " + hex(at)};
        others.push_back(at);
    }
    const std::size_t segments = (module.size() + segment_size - 1) / segment_size;
    bool any_sum = false;
    for (std::size_t segment = 0; segment < segments; ++segment) {
        if (!sums_to_zero(original.module, segment)) continue;
        any_sum = true;
        if (!sums_to_zero(module, segment))
            return Refusal{"the new image's module no longer sums to zero in its part at " + hex(segment * segment_size)};
    }
    // Other bytes may only be ones that keep a part's sum at zero.
    for (std::size_t at : others)
        if (!sums_to_zero(original.module, at / segment_size))
            return Refusal{"the new image's module byte " + hex(at) + " differs from korvane's original.tmp"};
    if (MaybeRefusal refusal = check_nothing_left(module, set, "the new image")) return refusal;

    lines = {"checked: the new image's system module decodes and holds every byte korvane patched"};
    if (!others.empty()) {
        ByteString where;
        for (std::size_t at : others) where += (where.empty() ? "" : ", ") + hex(at);
        lines.push_back("checked: readd set " + std::to_string(others.size()) +
                        (others.size() == 1 ? " other module byte (" : " other module bytes (") + where +
                        ") so that the module still sums to zero");
    }
    lines.push_back(any_sum ? "checked: the module's own checksums hold (each 64 KiB part that summed to zero still does)"
                            : "checked: the module keeps no checksum of its own (no 64 KiB part sums to zero)");
    lines.push_back("checked: no fault is left that set " + set.name + " fixes");
    lines.push_back("checked: readd verified the new image (its checksums, every other member) before it wrote it");
    return std::nullopt;
}
