// Builds the sample module of the shipped example: 128 KiB of made-up code
// bytes, readable identification fields at their fixed places, and each
// search block of the data folder placed once, so a run shows all three fixes.
//
//   make_sample DATA_FOLDER OUTPUT

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "base/module_fields.hpp"

namespace {

constexpr std::size_t module_size = 128 * 1024;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A field is shown at its full length: pad with spaces.
void put_field(std::string& module, const IdentificationField& field, std::string text) {
    text.resize(field.length, ' ');
    module.replace(static_cast<std::size_t>(field.position - 1), field.length, text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_sample DATA_FOLDER OUTPUT\n";
        return 2;
    }
    const std::string folder = argv[1];
    std::string module(module_size, '\0');
    // Deterministic filler; no 0x90 so that no guard byte appears by chance.
    std::uint32_t state = 0x4B565258;
    for (char& byte : module) {
        state = state * 1664525u + 1013904223u;
        unsigned char value = static_cast<unsigned char>(state >> 24);
        byte = static_cast<char>(value == 0x90 ? 0x91 : value);
    }

    struct Placement {
        const char* block;
        std::size_t offset;
    };
    for (Placement placement : {Placement{"block1.bin", 0x2F39}, Placement{"block3.bin", 0x8B40},
                                Placement{"block5.bin", 0x9C20}}) {
        std::string block = read_file(folder + "/" + placement.block);
        if (block.empty()) {
            std::cerr << "make_sample: " << placement.block << " is missing or empty\n";
            return 1;
        }
        module.replace(placement.offset, block.size(), block);
    }

    const auto& [bios_string, bios_id, bios_message] = IdentificationFields;
    put_field(module, bios_message, "Korvane sample module: made-up bytes");
    put_field(module, bios_string, "KORVANE SAMPLE BIOS 1.0");
    put_field(module, bios_id, "KRV-0001");
    module.replace(module_size - 16, 16, std::string("\xEA\x5B\xE0\x00\xF0" "12/31/26\x00\xFC\x00", 16));

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(module.data(), static_cast<std::streamsize>(module.size()));
    return out ? 0 : 1;
}
