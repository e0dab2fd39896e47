#!/usr/bin/env bash
# Builds every target and runs every test: the Linux build, the page built
# with Emscripten in a real browser, the same tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, the Windows builds
# under Wine when mingw-w64 and Wine are installed, and the release packages
# cpack makes of these builds (tests/package).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

# The emulator of the 86Box boot tests, built from its pinned source beside
# ours (at a lower priority) so that it is ready when they start; they wait
# for it, and reuse it. Without its source or libraries it ends at once
# and those tests skip.
mkdir -p build
nice -n 10 scripts/build_86box.sh "" "$root/build/86box" "$jobs" >build/86box-build.log 2>&1 &
box86_build=$!

windows_options=()
build_windows() {  # ARCH FOLDER CACHE_VARIABLE
    command -v "$1-w64-mingw32-g++" >/dev/null && [ -f "cmake/mingw-w64-$1.cmake" ] || return 0
    cmake -S . -B "$2" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$1.cmake" >/dev/null
    cmake --build "$2" -j"$jobs"
    windows_options+=("-D$3=$root/$2")
}
build_windows i686 build-win32 KORVANE_WIN32_DIR
build_windows x86_64 build-win64 KORVANE_WIN64_DIR

cmake -S . -B build "${windows_options[@]}" >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure
wait "$box86_build" || true  # its outcome is the 86Box tests' to report

# The page (Emscripten, Node, playwright-core and chromium; skipped, 77,
# when one of them is missing) against the native build above.
tests/web/run.sh build build-web || { status=$?; [ "$status" -eq 77 ] || exit "$status"; }

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKORVANE_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" >/dev/null
cmake --build build-sanitize -j"$jobs"
# The emulator boots prove nothing more under the sanitizers, and the codec
# and readd runs over every real image would take minutes there; the fixture
# images and the fuzz corpora cover the same code. Packages are made of the
# release build only.
ctest --test-dir build-sanitize -j"$jobs" --output-on-failure -LE 'boot|package' -E 'RealImages'

