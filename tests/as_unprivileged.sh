#!/bin/sh
# Root ignores file modes, so cases about read-only files prove nothing as
# root: run PROGRAM as nobody then, from a copy that nobody can reach.
#   as_unprivileged.sh PROGRAM [ARGS...]
set -eu
program=$1
shift
if [ "$(id -u)" != 0 ]; then exec "$program" "$@"; fi
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp "$program" "$copy/"
chmod 755 "$copy" "$copy/$(basename "$program")"
cd "$copy"
setpriv --reuid=65534 --regid=65534 --clear-groups "$copy/$(basename "$program")" "$@"
