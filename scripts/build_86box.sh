#!/usr/bin/env bash
# Builds the pinned 86Box (SDL front end, no Qt, with the POST card's log)
# into OUT, once: a stamp of the tarball's hash and the options says when
# an earlier build there can be reused.
#   scripts/build_86box.sh [TARBALL] [OUT] [JOBS] [gdbstub]
# gdbstub: the build with 86Box's gdb stub (its CPU waits for a debugger
# before the first instruction), for the tests that read where a board hangs.
# Exit 0 with OUT/86Box in place; 77 when the tarball or a build tool or
# library is missing (the boot tests then skip); anything else: the build
# failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tarball=${1:-$root/../shared/86box/86Box-c23ad1be.tar.xz}
out=${2:-$root/build/86box}
jobs=${3:-$(nproc)}
variant=${4:-}
missing=77

[ -f "$tarball" ] || { echo "no 86Box source at $tarball" >&2; exit $missing; }
for tool in cmake ninja cc c++ pkg-config xz sha256sum flock; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit $missing; }
done
# The libraries the SDL front end links (Debian: libsdl2-dev libslirp-dev
# libsndfile1-dev libopenal-dev zlib1g-dev libzstd-dev libfreetype-dev libpng-dev).
for lib in sdl2 slirp sndfile openal zlib libzstd freetype2 libpng; do
    pkg-config --exists "$lib" || { echo "library $lib is not installed" >&2; exit $missing; }
done

options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DQT=OFF -DSDL2=ON -DRTMIDI=OFF -DFLUIDSYNTH=OFF
         -DMUNT=OFF -DSOUNDCANVAS=OFF -DDISCORD=OFF -DOPENAL=ON -DVNC=OFF
         "-DCMAKE_C_FLAGS=-DENABLE_POSTCARD_LOG=1" "-DCMAKE_CXX_FLAGS=-DENABLE_POSTCARD_LOG=1")
case "$variant" in
    "") ;;
    gdbstub) options+=(-DGDBSTUB=ON) ;;
    *) echo "unknown build variant $variant" >&2; exit 2 ;;
esac
# One build at a time into OUT: a second caller waits, then finds it done.
mkdir -p "$(dirname "$out")"
exec 9>"$out.lock"
flock 9
stamp="$(sha256sum < "$tarball" | cut -d' ' -f1) ${options[*]}"
if [ -x "$out/86Box" ] && [ "$(cat "$out/stamp" 2>/dev/null)" = "$stamp" ]; then
    exit 0
fi

rm -rf "$out"
mkdir -p "$out"
tar -xJf "$tarball" -C "$out"  # unpacks to 86Box/
mv "$out/86Box" "$out/source"
cmake -S "$out/source" -B "$out/build" "${options[@]}" >"$out/configure.log" 2>&1 \
    || { tail -30 "$out/configure.log" >&2; exit 1; }
cmake --build "$out/build" -j"$jobs" >"$out/build.log" 2>&1 \
    || { tail -30 "$out/build.log" >&2; exit 1; }
cp "$out/build/src/86Box" "$out/86Box"
echo "$stamp" > "$out/stamp"
