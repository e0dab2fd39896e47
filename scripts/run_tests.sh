#!/usr/bin/env bash
# Builds every target and runs every test: the Linux build, the page built
# with Emscripten in a real browser, the same tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, the Windows builds
# under Wine when mingw-w64 and Wine are installed, and the release packages
# cpack makes of these builds (tests/package).
# Every stage runs even when one before it failed; the failures are told
# at the end, and the exit status is 1 if there was any.
set -uo pipefail
cd "$(dirname "$0")/.." || exit
root=$PWD
jobs=$(nproc)

failures=()
stage() {  # NAME COMMAND...: runs COMMAND; its failure is noted, not fatal
    local name=$1 status
    shift
    echo "== $name"
    "$@"
    status=$?
    [ "$status" -eq 0 ] || failures+=("$name (exit $status)")
    return "$status"
}

# The emulator of the 86Box boot tests, built from its pinned source beside
# ours (at a lower priority) so that it is ready when they start; they wait
# for it, and reuse it. Without its source or libraries it ends at once
# and those tests skip.
mkdir -p build
nice -n 10 scripts/build_86box.sh "" "$root/build/86box" "$jobs" >build/86box-build.log 2>&1 &
box86_build=$!

# A Windows build that failed is left out of the Linux build's tests.
windows_options=()
build_windows() {  # ARCH FOLDER CACHE_VARIABLE
    command -v "$1-w64-mingw32-g++" >/dev/null && [ -f "cmake/mingw-w64-$1.cmake" ] || return 0
    cmake -S . -B "$2" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$1.cmake" >/dev/null &&
        cmake --build "$2" -j"$jobs" || return
    windows_options+=("-D$3=$root/$2")
}
stage "Windows build (i686)" build_windows i686 build-win32 KORVANE_WIN32_DIR
stage "Windows build (x86_64)" build_windows x86_64 build-win64 KORVANE_WIN64_DIR

build() {  # FOLDER CMAKE_OPTIONS...
    local folder=$1
    shift
    cmake -S . -B "$folder" "$@" >/dev/null && cmake --build "$folder" -j"$jobs"
}
# Tests of a build that failed are not run: they would test what an older
# build left there.
# The Linux build is the strict one: warnings are errors, with LTO and -Wodr.
if stage "Linux build" build build -DKORVANE_STRICT=ON "${windows_options[@]}"; then
    stage "Linux tests" ctest --test-dir build -j"$jobs" --output-on-failure
else
    failures+=("Linux tests (not run: the build failed)")
fi
wait "$box86_build" || true  # its outcome is the 86Box tests' to report

# The page (Emscripten, Node, playwright-core and chromium; skipped, 77,
# when one of them is missing) against the native build above.
echo "== the page"
tests/web/run.sh build build-web
status=$?
case $status in
    0) ;;
    77) echo "the page: skipped" ;;
    *) failures+=("the page (exit $status)") ;;
esac

# The emulator boots prove nothing more under the sanitizers, and the codec
# and readd runs over every real image would take minutes there; the fixture
# images and the fuzz corpora cover the same code. Packages are made of the
# release build only.
if stage "sanitizer build" build build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKORVANE_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"; then
    stage "sanitizer tests" ctest --test-dir build-sanitize -j"$jobs" --output-on-failure \
        -LE 'boot|package' -E 'RealImages'
else
    failures+=("sanitizer tests (not run: the build failed)")
fi

if [ "${#failures[@]}" -gt 0 ]; then
    echo "run_tests.sh: ${#failures[@]} failure(s):"
    printf '  %s\n' "${failures[@]}"
    exit 1
fi
echo "run_tests.sh: every stage passed"

