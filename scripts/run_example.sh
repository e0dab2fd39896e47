#!/usr/bin/env bash
# Builds the programs and runs them on the shipped example image: first as a
# user of korvane-fix does (check, then fix), then the classic working folder
# (korvane, then readd), each in a fresh folder under build/example/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build >/dev/null
cmake --build build -j"$jobs" >/dev/null

rm -rf build/example
mkdir -p build/example/fix build/example/classic

cd build/example/fix
cp ../../sample.rom .
echo "\$ korvane-fix --check sample.rom        (in build/example/fix)"
../../korvane-fix --check sample.rom
echo
echo "\$ korvane-fix sample.rom"
../../korvane-fix sample.rom

cd ../classic
cp ../../korvane ../../rk.com ../../readd ../../block?.bin ../../sample.rom .
echo
echo "\$ ./korvane sample.rom        (in build/example/classic)"
./korvane sample.rom
echo
echo "The run log is build/example/classic/VRXLOG.TXT. Bytes the fixes changed in original.tmp:"
cmp -l ../../sample.bin original.tmp | while read -r position old new; do
    printf '  offset %05X: %02X -> %02X\n' $((position - 1)) "0$old" "0$new"
done || true
echo
echo "\$ ./readd sample.rom"
./readd sample.rom
