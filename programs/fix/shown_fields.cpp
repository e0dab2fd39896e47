#include "programs/fix/shown_fields.hpp"

#include "korvane/stages/identification.hpp"

namespace {

// A field as korvane-fix shows it: trailing blanks and zeros dropped.
ByteString shown(ByteString bytes) {
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.pop_back();
    // A zero shows as a blank on korvane's screen; other control bytes as '.'.
    for (char& byte : bytes)
        if (byte == '\0') byte = ' ';
        else if (static_cast<unsigned char>(byte) < 0x20 || static_cast<unsigned char>(byte) > 0x7E) byte = '.';
    return bytes;
}

}  // namespace

// The fields in the order of IdentificationFields: the BIOS string, then its ID.
ShownFields read_shown_fields(const ByteString& module) {
    const BiosIdentification fields = identification_of(module);
    return {shown(fields[0]), shown(fields[1])};
}
