#!/usr/bin/env bash
# Builds korvane and runs it on the shipped example in a fresh working folder:
# the programs, the block files and a sample image, as a user would set it up.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build >/dev/null
cmake --build build -j"$jobs" >/dev/null

work=build/example
rm -rf "$work"
mkdir -p "$work"
cp build/korvane build/rk.com build/readd build/block?.bin "$work"/
image=sample.bin
[ -f build/sample.rom ] && image=sample.rom
cp "build/$image" "$work/"

cd "$work"
echo "\$ ./korvane $image        (in $work)"
./korvane "$image"
# korvane writes to a terminal only; without one, show what it logged.
[ -t 1 ] || [ -t 2 ] || tr -d '\r' < VRXLOG.TXT

echo
echo "The run log is $work/VRXLOG.TXT. Bytes the fixes changed in original.tmp:"
original=sample.bin
[ "$image" = sample.rom ] && original=../sample.bin
cmp -l "$original" original.tmp | while read -r position old new; do
    printf '  offset %05X: %02X -> %02X\n' $((position - 1)) "0$old" "0$new"
done || true

if [ "$image" = sample.rom ]; then
    echo
    echo "\$ ./readd $image"
    ./readd "$image"
fi
