#include "programs/readd/module_match.hpp"

#include "base/hex_digits.hpp"
#include "base/module_fields.hpp"

namespace {

struct Field {
    const char* name;
    std::size_t at, length;  // 0-based
};

Field field_of(const char* name, const IdentificationField& field) {
    return {name, static_cast<std::size_t>(field.position - 1), field.length};
}

// The BIOS string and ID korvane shows: the same in the image's own module.
const Field identification_fields[] = {field_of("BIOS string", IdentificationFields[0]),
                                       field_of("BIOS ID", IdentificationFields[1])};

}  // namespace

ModuleMatch match_module(std::string_view decoded, std::string_view patched) {
    ModuleMatch match;
    if (patched.size() != decoded.size()) {
        match.refusal = Refusal{"original.tmp is " + std::to_string(patched.size()) + " bytes, the image's system module " +
                                std::to_string(decoded.size()) + ": it is not this image's module"};
        return match;
    }
    for (const Field& field : identification_fields) {
        if (field.at + field.length > decoded.size()) continue;
        if (patched.substr(field.at, field.length) != decoded.substr(field.at, field.length)) {
            match.refusal = Refusal{"original.tmp has another " + ByteString(field.name) + " than the image (at " +
                                    hex_offset(field.at) + "): it is not this image's module"};
            return match;
        }
    }
    for (std::size_t at = 0; at < decoded.size(); ++at)
        if (patched[at] != decoded[at]) match.changed.push_back(at);
    if (match.changed.size() > most_changed_bytes) {
        match.refusal = Refusal{"original.tmp differs from the image's module in " + std::to_string(match.changed.size()) +
                                " bytes, more than the " + std::to_string(most_changed_bytes) +
                                " a fix writes: it is not this image's module"};
        match.changed.clear();
    }
    return match;
}
