#!/usr/bin/env bash
# The packed size of each real image's unchanged system module: the
# vendor's member against ours, as readd rebuilds it, as a Markdown table.
#   scripts/packed_sizes.sh BUILD_DIR [ROMS_FOLDER]
set -euo pipefail
build=$(cd "$1" && pwd)
roms=$(cd "${2:-$(dirname "$0")/../../shared/roms}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "| image | vendor's member (bytes) | ours (bytes) | difference | readd run (ms) |"
echo "|---|---:|---:|---:|---:|"
total_vendor=0 total_ours=0
while read -r file; do
    folder="$work/$file"
    mkdir -p "$folder"
    (cd "$folder" && "$build/rk.com" modbin "$roms/$file" '!{ESC}y' 2>/dev/null)
    start=$(date +%s%N)
    line=$(cd "$folder" && "$build/tests/readd/rebuild_unchanged" "$roms/$file" new.bin | grep "^system member:")
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    read -r vendor ours < <(echo "$line" | sed 's/.*packed \([0-9]*\) bytes before, \([0-9]*\) after.*/\1 \2/')
    total_vendor=$((total_vendor + vendor)) total_ours=$((total_ours + ours))
    printf '| %s | %d | %d | %+d (%+.2f %%) | %d |\n' "$file" "$vendor" "$ours" $((ours - vendor)) \
        "$(awk -v a="$ours" -v b="$vendor" 'BEGIN { print 100 * (a - b) / b }')" "$ms"
done < <(python3 "$(dirname "$0")/../tests/support/real_images.py" "$roms")
printf '| all | %d | %d | %+d (%+.2f %%) | |\n' "$total_vendor" "$total_ours" $((total_ours - total_vendor)) \
    "$(awk -v a="$total_ours" -v b="$total_vendor" 'BEGIN { print 100 * (a - b) / b }')"
