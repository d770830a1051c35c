#!/usr/bin/env bash
# The contents browser on a 200,000-entry backup: makes the archive (python zipfile, names
# with a drive as a backup stores them, 2,000 folders), then runs stashwick_browser_open on it
# offscreen: time from open to the tree shown, search, tick-all, peak memory.
#   bench/browser_open.sh [BUILD_DIR] [--entries N] [--keep]
# Build the program first: cmake --build BUILD_DIR --target stashwick_browser_open
set -euo pipefail
build=/work/main/build
entries=200000
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --entries) entries="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) build="$1"; shift ;;
  esac
done
program="$build/bench/stashwick_browser_open"
if [ ! -x "$program" ]; then
  echo "missing $program (cmake --build $build --target stashwick_browser_open)" >&2
  exit 1
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/browser-bench-XXXXXX")"
[ "$keep" = 1 ] || trap 'rm -rf "$work"' EXIT
python3 - "$work/big.swk" "$entries" <<'PY'
import sys, zipfile
path, entries = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
    for i in range(entries):
        name = "C:/home/ann/folder%03d/sub%02d/file%06d.txt" % (i // 2000, (i // 100) % 20, i)
        info = zipfile.ZipInfo(name, date_time=(2020, 9, 13, 12, 26, 40 - (i % 20)))
        z.writestr(info, b"" if i % 4 else b"entry %d\n" % i)
PY
echo "archive: $entries entries, $(du -h "$work/big.swk" | cut -f1)"
QT_QPA_PLATFORM=offscreen "$program" "$work/big.swk"
