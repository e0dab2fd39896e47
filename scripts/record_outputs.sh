#!/usr/bin/env bash
# Runs rk.com, korvane and readd as a user would on every image of a folder,
# once per block set, and keeps what they wrote: the run log, the module, the
# readd image and each program's output and exit code. Two such records, made
# before and after a change, are compared with `diff -r`.
#   scripts/record_outputs.sh BUILD_DIR IMAGES_DIR RECORD_DIR
set -euo pipefail
build=$(realpath "$1"); images=$(realpath "$2"); record=$3
root=$(realpath "$(dirname "$0")/..")
for program in korvane rk.com readd; do  # a record of "not found" compares as a change
    [ -x "$build/$program" ] || { echo "record_outputs.sh: no $build/$program" >&2; exit 1; }
done
rm -rf "$record"; mkdir -p "$record"; record=$(realpath "$record")

run_one() {  # IMAGE SET
    local image=$1 set=$2 name out work
    name=$(basename "$image")
    out=$record/$name/$set; work=$out.work
    mkdir -p "$out" "$work"
    cp "$build/korvane" "$build/rk.com" "$build/readd" "$image" "$work/"
    cp "$root/data/sets/$set"/block*.bin "$work/"
    (cd "$work" && { ./korvane "$name" </dev/null >"$out/korvane.out" 2>&1; echo $? >"$out/korvane.rc"; }
                   ./readd "$name" out.bin >"$out/readd.out" 2>&1; echo $? >"$out/readd.rc"; true)
    for f in VRXLOG.TXT original.tmp out.bin; do
        [ -f "$work/$f" ] && mv "$work/$f" "$out/$f"
    done
    rm -rf "$work"
}
export -f run_one; export build record root
# The sets data/sets/sets.tsv lists: its first field, past the comments and the header.
mapfile -t sets < <(awk -F'\t' '!/^#/ && NF { if (seen++) print $1 }' "$root/data/sets/sets.tsv")
for image in "$images"/*; do
    case $(basename "$image") in MANIFEST.tsv|README.md) continue ;; esac
    for set in "${sets[@]}"; do printf '%s\0%s\0' "$image" "$set"; done
done | xargs -0 -n2 -P"$(nproc)" bash -c 'run_one "$0" "$1"'
