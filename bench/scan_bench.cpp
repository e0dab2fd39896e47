// find_last_block against the plain scan, glibc memmem (the speed anchor)
// and glibc memrchr (the bound for any scan that reads every byte).
// find_last_block runs the kernel chosen for the CPU (the AVX2 one where the
// CPU has AVX2); portable_kernel is the portable kernel called directly
// through find_last_block_with, the one every other CPU and WebAssembly run.
//
// random:      random bytes, the search block's only copy near the start, so
//              a backward scan reads the whole image. memmem searches forward
//              for the first copy, so it gets the mirrored image and block:
//              the same bytes, its only copy near the end.
// repetitive:  0x41 bytes and a block of 0x41 bytes ending in 0x42, absent;
//              every start position matches all but the block's last byte.
// repetitive_middle: the 0x42 sits in the middle of the block instead, which
//              keeps the first-and-last-byte probe passing everywhere.
//
// memrchr runs on random data only: it gets the random image with its 0x00
// bytes made 0x01 and one 0x00 where the block lies, so it reads as many
// bytes as a backward scan does.

#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "korvane/fixes/block_scan.hpp"
#include "korvane/fixes/block_scan_kernels.hpp"
#include "tests/support/naive_scan.hpp"

namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;
constexpr std::size_t GiB = 1024 * MiB;
constexpr std::size_t sizes[] = {128 * KiB, 16 * MiB, 1 * GiB};
constexpr std::size_t planted_at = 4096;
constexpr std::size_t repetitive_block_size = 1024;

std::string size_name(std::size_t size) {
    if (size >= GiB) return std::to_string(size / GiB) + "GiB";
    if (size >= MiB) return std::to_string(size / MiB) + "MiB";
    return std::to_string(size / KiB) + "KiB";
}

std::string reversed(const std::string& bytes) { return std::string(bytes.rbegin(), bytes.rend()); }

std::string search_block() {
    std::ifstream in(KORVANE_DATA_DIR "/block1.bin", std::ios::binary);
    std::string block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return block.empty() ? std::string("\xB8\x4B\x56\x3D\x52\x58\x75\x05", 8) : block;
}

std::string random_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        memcpy(&bytes[i], &state, 8);
    }
    return bytes;
}

// One search: an image, a block and the answer every contender must give.
struct Search {
    std::string image;
    std::string block;
    std::string mirrored_image;  // for memmem; empty when the image reads the same backwards
    std::string mirrored_block;
    std::string rare_byte_image;  // for memrchr: one 0x00, at the block's place
    ScanPosition expected;
};

// Images are made once and kept: the 1 GiB ones take a while to fill.
const Search& search(const std::string& kind, std::size_t size) {
    static std::map<std::pair<std::string, std::size_t>, Search> made;
    auto [place, is_new] = made.try_emplace({kind, size});
    Search& s = place->second;
    if (!is_new) return s;
    if (kind == "random") {
        s.block = search_block();
        s.image = random_bytes(size);
        s.image.replace(planted_at, s.block.size(), s.block);
        s.mirrored_image = reversed(s.image);
        s.rare_byte_image = s.image;
        std::replace(s.rare_byte_image.begin(), s.rare_byte_image.end(), '\0', '\1');
        s.rare_byte_image[planted_at] = '\0';
        s.expected = planted_at + 1;
    } else {
        s.image.assign(size, '\x41');
        s.block.assign(repetitive_block_size, '\x41');
        s.block[kind == "repetitive" ? repetitive_block_size - 1 : repetitive_block_size / 2] = '\x42';
        s.expected = 0;
    }
    s.mirrored_block = reversed(s.block);
    return s;
}

void finish(benchmark::State& state, const Search& s) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(s.image.size()));
}

void run_find_last_block(benchmark::State& state, const std::string& kind, std::size_t size) {
    const Search& s = search(kind, size);
    for (auto _ : state) {
        const ScanPosition found = find_last_block(s.image, s.block);
        benchmark::DoNotOptimize(found);
        if (found != s.expected) state.SkipWithError("wrong position");
    }
    finish(state, s);
}

void run_portable_kernel(benchmark::State& state, const std::string& kind, std::size_t size) {
    const Search& s = search(kind, size);
    for (auto _ : state) {
        const ScanPosition found = find_last_block_with(portable_scan_kernel, s.image, s.block);
        benchmark::DoNotOptimize(found);
        if (found != s.expected) state.SkipWithError("wrong position");
    }
    finish(state, s);
}

void run_naive(benchmark::State& state, const std::string& kind, std::size_t size) {
    const Search& s = search(kind, size);
    for (auto _ : state) {
        const ScanPosition found = naive_find_last_block(s.image, s.block);
        benchmark::DoNotOptimize(found);
        if (found != s.expected) state.SkipWithError("wrong position");
    }
    finish(state, s);
}

void run_memmem(benchmark::State& state, const std::string& kind, std::size_t size) {
    const Search& s = search(kind, size);
    const std::string& image = s.mirrored_image.empty() ? s.image : s.mirrored_image;
    for (auto _ : state) {
        const void* found = memmem(image.data(), image.size(), s.mirrored_block.data(), s.mirrored_block.size());
        benchmark::DoNotOptimize(found);
        if ((found != nullptr) != (s.expected != 0)) state.SkipWithError("wrong answer");
    }
    finish(state, s);
}

void run_memrchr(benchmark::State& state, const std::string& kind, std::size_t size) {
    const Search& s = search(kind, size);
    const std::string& image = s.rare_byte_image;
    for (auto _ : state) {
        const void* found = memrchr(image.data(), 0, image.size());
        benchmark::DoNotOptimize(found);
        if (found != image.data() + planted_at) state.SkipWithError("wrong answer");
    }
    finish(state, s);
}

// The plain scan costs N x M on repetitive data: only where it ends soon.
bool naive_finishes(const std::string& kind, std::size_t size) { return kind == "random" || size <= 16 * MiB; }

void register_all() {
    for (const char* kind : {"random", "repetitive", "repetitive_middle"}) {
        for (std::size_t size : sizes) {
            const std::string suffix = std::string("/") + kind + "/" + size_name(size);
            benchmark::RegisterBenchmark(("find_last_block" + suffix).c_str(), run_find_last_block, kind, size)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("portable_kernel" + suffix).c_str(), run_portable_kernel, kind, size)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("memmem" + suffix).c_str(), run_memmem, kind, size)
                ->Unit(benchmark::kMicrosecond);
            if (std::string(kind) == "random")
                benchmark::RegisterBenchmark(("memrchr" + suffix).c_str(), run_memrchr, kind, size)
                    ->Unit(benchmark::kMicrosecond);
            if (naive_finishes(kind, size))
                benchmark::RegisterBenchmark(("naive" + suffix).c_str(), run_naive, kind, size)
                    ->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
