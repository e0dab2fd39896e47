#!/usr/bin/env bash
# Grows the fuzz corpora. Builds the libFuzzer programs with clang, under
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every target at
# once for the given time on a scratch copy of its saved corpus; afterwards
# the inputs that reach code the saved corpus does not are merged into
# fuzz/corpus/TARGET/, so that the ordinary build replays them as tests.
#   scripts/run_fuzz.sh [SECONDS [TARGET...]]      (default: 60 s, all targets)
# KORVANE_FUZZ_BUILD names the build folder (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(command_line file_name_part block_scan block_patch fix_stage lzh_decode)
build=$(realpath -m "${KORVANE_FUZZ_BUILD:-$root/build-fuzz}")

# Inputs longer than this add time, not paths.
max_len() {
    case $1 in
        block_scan|fix_stage) echo 1024 ;;
        lzh_decode) echo 4096 ;;
        *) echo 400 ;;
    esac
}

fuzzer_runtime() { ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; }
if ! command -v clang++-14 >/dev/null || ! fuzzer_runtime; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang-14 libclang-rt-14-dev
fi

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DKORVANE_FUZZ=ON -DKORVANE_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -D_GLIBCXX_ASSERTIONS" \
    >/dev/null
cmake --build "$build" --target fuzz_programs -j"$(nproc)"

# The fixes stage works in a folder of its own under TMPDIR; memory is quicker.
[ -d /dev/shm ] && export TMPDIR=${TMPDIR:-/dev/shm}

runs=$build/fuzz-runs
pids=()
for target in "${targets[@]}"; do
    work=$runs/$target
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/found"
    cp fuzz/corpus/"$target"/* "$work/corpus/"
    "$build/fuzz/${target}_fuzz" "$work/corpus" -max_total_time="$seconds" -max_len="$(max_len "$target")" \
        -timeout=10 -print_final_stats=1 -artifact_prefix="$work/found/" >"$work/log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    work=$runs/$target
    status=0
    wait "${pids[$i]}" || status=$?
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
    echo "$target: ${execs:-?} runs, exit $status"
    for found in "$work"/found/*; do
        [ -e "$found" ] || continue
        failed=1
        echo "  found: $found (kept in fuzz/corpus/$target/)"
        cp "$found" "fuzz/corpus/$target/"
    done
    [ "$status" = 0 ] || { failed=1; tail -30 "$work/log"; }
    # Only inputs that reach new edges are kept: the saved corpora stay a few dozen small files.
    # Absolute paths: the fixes stage target works in a folder of its own.
    "$build/fuzz/${target}_fuzz" -merge=1 -use_counters=0 -max_len="$(max_len "$target")" \
        "$root/fuzz/corpus/$target" "$work/corpus" >"$work/merge.log" 2>&1 || true
    echo "  saved corpus: $(ls "fuzz/corpus/$target" | wc -l) inputs"
done
exit $failed
