#!/usr/bin/env bash
# Whole working-path runs of the real program: its system calls on the
# sample module, and its peak memory on the sample and on a 1 GiB module.
#
#   bench/measure_run.sh BUILD_FOLDER [--quick]   (needs: strace, time, python3, script)
#
# Prints Markdown; exits 1 when a check or a memory goal fails. --quick
# makes the large module 16 MiB and runs the yardstick once, so that CI
# sees every step work in seconds (its figures mean nothing then).
set -euo pipefail

build=$(cd "${1:?usage: measure_run.sh BUILD_FOLDER [--quick]}" && pwd)
large=1G large_limit_kib=$((2200 * 1024)) runs="1 2 3 4 5"
if [ "${2:-}" = --quick ]; then
    large=16M large_limit_kib=$((40 * 1024)) runs=1
fi
here=$(cd "$(dirname "$0")" && pwd)
for tool in strace /usr/bin/time python3 script; do
    command -v "$tool" >/dev/null || { echo "measure_run.sh: $tool is missing" >&2; exit 1; }
done
for file in korvane rk.com sample.bin c_reference; do
    [ -e "$build/$file" ] || { echo "measure_run.sh: $build/$file is missing: build it first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-measure-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# A fresh working folder with the block files, as a user's.
working_folder() {
    mkdir "$work/$1"
    cp "$build"/block?.bin "$work/$1"/
    echo "$work/$1"
}

echo "## System calls of one run on the 128 KiB sample"
echo
echo "\`korvane SAMPLE.ROM\` with standard output and error redirected (no console), traced with \`strace -f -y\`."
echo
folder=$(working_folder calls)
cp "$build/sample.bin" "$folder/SAMPLE.ROM"
(cd "$folder" && strace -f -y -o "$work/calls.trace" "$build/korvane" SAMPLE.ROM </dev/null >/dev/null 2>&1)
python3 "$here/syscall_table.py" "$work/calls.trace" "$folder" || failed=1

echo
echo "## The same run on a terminal"
echo
folder=$(working_folder console)
cp "$build/sample.bin" "$folder/SAMPLE.ROM"
(cd "$folder" && script -qec "strace -f -y -o '$work/console.trace' '$build/korvane' SAMPLE.ROM" /dev/null \
    </dev/null >/dev/null)
python3 "$here/syscall_table.py" "$work/console.trace" "$folder" | grep -E '^(Writes to the console|\| log)' || failed=1

# peak KIND LIMIT_KIB: runs korvane in the prepared folder under GNU time.
peak() {
    local folder=$1 program=$2 limit=$3 label=$4
    (cd "$folder" && /usr/bin/time -f '%M %e' -o "$work/time" "$program" IMAGE.ROM </dev/null >/dev/null 2>&1)
    read -r kib seconds <"$work/time"
    local verdict=ok
    [ "$kib" -lt "$limit" ] || { verdict=FAILED; failed=1; }
    local fixes
    fixes=$(grep -c '^Wrote ' "$folder/VRXLOG.TXT" || true)
    echo "| $label | $kib KiB | $((limit)) KiB | $seconds s | $fixes | $verdict |"
}

echo
echo "## Peak memory of whole runs (GNU time, maximum resident set size)"
echo
echo "| run | peak | limit | wall time | fixes applied | |"
echo "|---|---:|---:|---:|---:|---|"

folder=$(working_folder small)
cp "$build/sample.bin" "$folder/IMAGE.ROM"
peak "$folder" "$build/korvane" 4096 "128 KiB sample, with rk.com extracting it"

# No real extraction for 1 GiB (rk.com refuses images above 16 MiB): a
# stand-in rk.com that extracts nothing leaves the module already in place.
# The sample heads it, so all three fixes apply and every scan reads the
# whole gigabyte.
no_extraction() {
    printf '#!/bin/sh\n# extracts nothing: original.tmp is in place\nexit 0\n' >"$1/rk.com"
    chmod +x "$1/rk.com"
}
folder=$(working_folder large)
cp "$build/korvane" "$folder/korvane"
no_extraction "$folder"
head -c "$large" /dev/urandom >"$folder/original.tmp"
dd if="$build/sample.bin" of="$folder/original.tmp" conv=notrunc status=none
: >"$folder/IMAGE.ROM"
peak "$folder" "$folder/korvane" "$large_limit_kib" "$large original.tmp, no extraction"

# The same module with no block in it (random bytes only): three loads and
# three scans that read the whole gigabyte, no writes. korvane and the plain
# C yardstick run in turn, five times each; the medians are compared, with
# korvane's fixed one-second pause taken off.
echo
echo "## The $large run against the C yardstick (bench/c_reference.cpp)"
echo
folder=$(working_folder yardstick)
cp "$build/korvane" "$build/c_reference" "$folder/"
no_extraction "$folder"
head -c "$large" /dev/urandom >"$folder/original.tmp"
: >"$folder/IMAGE.ROM"
for run in $runs; do
    for program in korvane c_reference; do
        (cd "$folder" && /usr/bin/time -f "$program %e %U %S %M" -a -o "$work/yardstick.times" "./$program" IMAGE.ROM \
            </dev/null >/dev/null 2>&1)
    done
done
grep -q "not present" "$folder/VRXLOG.TXT" || { echo "measure_run.sh: korvane found a block in random bytes" >&2; failed=1; }
python3 - "$work/yardstick.times" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, *figures = line.split()
    runs.setdefault(name, []).append([float(f) for f in figures])
median = {name: [statistics.median(column) for column in zip(*rows)] for name, rows in runs.items()}
print("| program | wall | user | system | peak | runs |")
print("|---|---:|---:|---:|---:|---:|")
for name in ("korvane", "c_reference"):
    wall, user, system, peak = median[name]
    print(f"| {name} | {wall:.2f} s | {user:.2f} s | {system:.2f} s | {peak:.0f} KiB | {len(runs[name])} |")
k, c = median["korvane"][0], median["c_reference"][0]
print()
print(f"korvane without its 1 s pause against the yardstick, median wall times: "
      f"({k:.2f} - 1.00) / {c:.2f} = {(k - 1.0) / c:.2f}")
PY

exit $failed
