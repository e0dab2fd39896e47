// Rebuilds an image around its own module, unchanged, as readd's rebuild
// does for a patched one (readd itself refuses a module that fixes
// nothing): the boot test boots the result against the original, and it
// shows how our packing compares with the vendor's.
//
//   rebuild_unchanged IMAGE OUTPUT

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "bios_image/image_chain.hpp"
#include "programs/readd/image_rebuild.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: rebuild_unchanged IMAGE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const ImageChain chain = walk_chain(image);
    if (chain.refusal) {
        std::cerr << "rebuild_unchanged: " << chain.refusal->why << "\n";
        return 1;
    }
    const DecodedModule original = decode_system_module(image, chain);
    if (original.refusal) {
        std::cerr << "rebuild_unchanged: " << original.refusal->why << "\n";
        return 1;
    }
    const ImageRebuild rebuilt = rebuild_image(image, chain, original, original.module);
    if (rebuilt.refusal) {
        std::cerr << "rebuild_unchanged: " << rebuilt.refusal->why << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(rebuilt.image.data(), static_cast<std::streamsize>(rebuilt.image.size()));
    out.close();
    if (!out) {
        std::cerr << "rebuild_unchanged: cannot write " << argv[2] << "\n";
        return 1;
    }
    // The packed sizes as readd shows them.
    std::cout << "rebuilt " << argv[1] << " around its own module\n";
    for (const PackedSizes& sizes : rebuilt.packed)
        std::cout << sizes.member << ": packed " << sizes.before << " bytes before, " << sizes.after << " after\n";
    return 0;
}
