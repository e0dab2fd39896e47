// find_last_block against the plain scan: every start position 1 to N-M in
// turn, the last match wins. Inputs can ask for a small alphabet and for a
// repeated image, where occurrences overlap and near-misses pile up, which
// is where a clever search goes wrong.
//
// Input: mode byte, block length (2 bytes), block, image.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "korvane/fixes/block_scan.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/fuzz_input.hpp"
#include "tests/support/naive_scan.hpp"

namespace {

// Keeps the plain scan, N times M compares at worst, quick.
constexpr std::size_t largest_image = 1 << 14;

// Each byte folded onto 'a', 'b', ... when the mode asks for few letters.
ByteString folded(std::string_view bytes, unsigned letters) {
    ByteString out(bytes);
    if (letters == 0) return out;
    for (char& byte : out) byte = static_cast<char>('a' + static_cast<unsigned char>(byte) % (letters + 1));
    return out;
}

// A copy in a buffer of exactly its size, so a read past the end is seen.
struct ExactCopy {
    std::unique_ptr<char[]> buffer;
    std::string_view view;
    explicit ExactCopy(const ByteString& bytes) : buffer(new char[bytes.size() + !bytes.size()]) {
        std::memcpy(buffer.get(), bytes.data(), bytes.size());
        view = {buffer.get(), bytes.size()};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzInput input{{reinterpret_cast<const char*>(bytes), size}};
    const unsigned mode = input.byte();
    const unsigned letters = mode & 3;
    const unsigned repeats = (mode >> 2) & 7;
    const ByteString block = folded(input.bytes(input.u16()), letters);
    ByteString image = folded(input.rest, letters);
    for (unsigned i = 0; i < repeats && image.size() < largest_image / 2; ++i) image += image;
    if (mode & 0x20) image += block;                // an occurrence ending on the last byte
    if (mode & 0x40) image += block + image.substr(0, 1);  // one ending a byte before it
    if (image.size() > largest_image) image.resize(largest_image);

    const ExactCopy exact_image(image), exact_block(block);
    const ScanPosition found = find_last_block(exact_image.view, exact_block.view);
    expect(found == naive_find_last_block(image, block), "the scan finds what the plain scan finds");
    const auto n = static_cast<std::int64_t>(image.size());
    const auto m = static_cast<std::int64_t>(block.size());
    expect(found == 0 || (found >= 1 && found <= n - m), "a match lies at start positions 1 to N-M");
    expect(found == 0 || image.compare(static_cast<std::size_t>(found - 1), block.size(), block) == 0,
           "the block lies at the position found");
    return 0;
}
