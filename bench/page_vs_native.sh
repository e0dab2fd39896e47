#!/usr/bin/env bash
# The page's check and fix against the native korvane-fix's on the same
# images: the page in headless chromium, the native program as a process,
# paired run by run; prints what a visit transfers, then per image the
# medians and the page/native ratios (tests/web/measure_page.mjs measures).
# Builds nothing: give it a native build and a web build.
#
#   bench/page_vs_native.sh [--quick] [--runs N] NATIVE_BUILD WEB_BUILD [IMAGE...]
#
# The images default to three real ones of ../shared/roms (KORVANE_ROMS_DIR),
# a form A/B board, a form C board and an unaffected one, 7 runs each.
# --quick runs once on the native build's sample.rom, so that the page
# tests see every step work in seconds (its figures mean little then).
# Exits 0, saying why, without measuring when node, chromium or
# playwright-core (npm ci in tests/web) is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
usage="usage: page_vs_native.sh [--quick] [--runs N] NATIVE_BUILD WEB_BUILD [IMAGE...]"

quick=0 runs=7
while [ $# -gt 0 ]; do
    case $1 in
        --quick) quick=1 runs=1; shift ;;
        --runs) runs=${2:?$usage}; shift 2 ;;
        -*) echo "$usage" >&2; exit 2 ;;
        *) break ;;
    esac
done
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
native=$(realpath -m "$1") web=$(realpath -m "$2")
shift 2

skip() {
    echo "page_vs_native.sh: not measured: $1"
    exit 0
}
command -v node >/dev/null || skip "no node"
chromium=${CHROMIUM:-}
for candidate in /usr/lib/chromium/chromium "$(command -v chromium || true)"; do
    [ -z "$chromium" ] && [ -x "$candidate" ] && chromium=$candidate
done
[ -n "$chromium" ] || skip "no chromium (Debian: chromium)"
[ -d "$root/tests/web/node_modules/playwright-core" ] || skip "no playwright-core (npm ci in tests/web)"
[ -x "$native/korvane-fix" ] || { echo "page_vs_native.sh: no korvane-fix in $native: build it first" >&2; exit 1; }
[ -f "$web/site/korvane-web.wasm" ] || { echo "page_vs_native.sh: no page in $web/site: build it first" >&2; exit 1; }

images=()
if [ $# -gt 0 ]; then
    for image in "$@"; do images+=("$(realpath "$image")"); done
elif [ "$quick" = 1 ]; then
    images=("$native/sample.rom")
else
    roms=$(realpath -m "${KORVANE_ROMS_DIR:-$root/../shared/roms}")
    for name in p65up5__TD5I0201.AWD p55t2p4__0207_j2.bin 5ax__5AX.F3; do
        [ -f "$roms/$name" ] && images+=("$roms/$name")
    done
    [ ${#images[@]} -gt 0 ] || images=("$native/sample.rom")
fi
for image in "${images[@]}"; do
    [ -f "$image" ] || { echo "page_vs_native.sh: no image $image" >&2; exit 1; }
done

echo "bench/page_vs_native.sh$([ "$quick" = 1 ] && echo " --quick") --runs $runs $native $web"
echo "chromium: $("$chromium" --version 2>/dev/null || echo "$chromium"); node $(node --version); $(nproc) processors"
cd "$root/tests/web"
CHROMIUM=$chromium KORVANE_BUILD_DIR=$native KORVANE_WEB_DIR=$web/site \
    node measure_page.mjs "$runs" "${images[@]}"
