#!/usr/bin/env bash
# The page's tests: builds the page with Emscripten, installs playwright-core
# (npm ci), then compares the WebAssembly korvane-fix with the native one on
# every real image (Node) and drives the page in headless chromium, leaving
# a screenshot of each state it reaches in WEB_BUILD/screenshots/; then
# runs bench/page_vs_native.sh --quick on the two builds.
#
#   tests/web/run.sh [NATIVE_BUILD [WEB_BUILD]]   (defaults: build, build-web)
#
# Ends with 77, skipped, when emcc, node, npm or chromium is missing, or when
# npm cannot install playwright-core.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
native=$(realpath -m "${1:-$root/build}")
web=$(realpath -m "${2:-$root/build-web}")

skip() {
    echo "web tests skipped: $1"
    exit 77
}
command -v emcc >/dev/null || skip "no emcc (Debian: emscripten)"
command -v node >/dev/null || skip "no node"
command -v npm >/dev/null || skip "no npm"
chromium=${CHROMIUM:-}
for candidate in /usr/lib/chromium/chromium "$(command -v chromium || true)"; do
    [ -z "$chromium" ] && [ -x "$candidate" ] && chromium=$candidate
done
[ -n "$chromium" ] || skip "no chromium (Debian: chromium)"
[ -x "$native/korvane-fix" ] || { echo "no native korvane-fix in $native: build it first" >&2; exit 1; }

emcmake cmake -S "$root" -B "$web" >/dev/null
cmake --build "$web" -j"$(nproc)" --target korvane-web
# playwright-core comes from the npm registry; without it no browser test can run.
(cd "$here" && npm ci --no-audit --no-fund >/dev/null) || skip "npm ci could not install playwright-core"

export CHROMIUM=$chromium KORVANE_WEB_DIR=$web/site KORVANE_SHOTS_DIR=$web/screenshots KORVANE_BUILD_DIR=$native
export KORVANE_ROMS_DIR=${KORVANE_ROMS_DIR:-$root/../shared/roms}
cd "$here"
node --test same_bytes.test.mjs page.test.mjs
# The page-against-native bench in its quick mode: each of its steps seen
# to work on these builds; its figures are printed, never judged.
"$root/bench/page_vs_native.sh" --quick "$native" "$web"
