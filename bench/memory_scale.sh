#!/usr/bin/env bash
# Peak resident memory of every command on a tree of many small files: backup (stored and
# --small), list, test and a restore dry run, with the bytes of peak memory per entry.
#
#   bench/memory_scale.sh [BUILD_DIR] [--files N] [--tree DIR] [--max-kb N] [--keep]
#
# Defaults: 200,000 files of up to 4 KiB (make_small_tree.py). --files 1000000 --max-kb 0
# gives a million files of a byte each (the memory test needs entries, not bytes). --tree
# reuses a tree made earlier with make_small_tree.py (its file count must be given as well).
# Goals: at most 96 MiB on 200,000 files and 300 MiB on 1,000,000, for every command.
# Output: one row per command: wall seconds, peak RSS (MiB), peak bytes per entry, exit code.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build=/work/main/build
files=200000
max_kb=4
tree=""
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files="$2"; shift ;;
    --max-kb) max_kb="$2"; shift ;;
    --tree) tree="$2"; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    -*) echo "memory_scale.sh: unknown option $1" >&2; exit 2 ;;
    *) build="$1" ;;
  esac
  shift
done

cli="$build/cli/stashwick-cli"
[ -x "$cli" ] || { echo "missing: $cli" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "missing: /usr/bin/time (GNU time)" >&2; exit 2; }
work="$(mktemp -d "${TMPDIR:-/tmp}/stashwick-scale.XXXXXX")"
cleanup() { if [ "$keep" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi; }
trap cleanup EXIT

if [ -z "$tree" ]; then
  tree="$work/tree"
  python3 "$here/make_small_tree.py" "$tree" --files "$files" --max-kb "$max_kb"
fi
# Warm page cache: every run reads the same tree.
find "$tree" -type f -print0 | xargs -0 cat >/dev/null 2>&1 || true

goal_mib=96
[ "$files" -gt 200000 ] && goal_mib=300
printf '%-26s %8s %9s %10s %6s %s\n' "command" "files" "wall s" "peak MiB" "B/file" "exit"
row() {
  local name="$1"; shift
  local log="$work/time.log" start end rc=0 kib
  start="$(date +%s.%N)"
  /usr/bin/time -v -o "$log" "$@" >"$work/out.log" 2>"$work/err.log" || rc=$?
  end="$(date +%s.%N)"
  kib="$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")"
  local verdict="ok"
  [ $((kib / 1024)) -le "$goal_mib" ] || verdict="OVER ${goal_mib} MiB"
  [ "$rc" = 0 ] || { verdict="FAILED"; tail -n 3 "$work/err.log" >&2; }
  printf '%-26s %8d %9.2f %10.1f %6d %s %s\n' "$name" "$files" "$(echo "$end - $start" | bc)" \
    "$(echo "scale=1; $kib / 1024" | bc)" $((kib * 1024 / files)) "$rc" "$verdict"
}

row "backup" "$cli" backup --quiet -o "$work/fast.swk" "$tree"
rm -f "$work/small.swk"
row "backup --small" "$cli" backup --quiet --small -o "$work/small.swk" "$tree"
row "list" "$cli" list "$work/small.swk"
row "test" "$cli" test --quiet "$work/small.swk"
mkdir -p "$work/restored"
row "restore --dry-run --to" "$cli" restore --quiet --dry-run "$work/small.swk" --to "$work/restored"
ls -l "$work/fast.swk" "$work/small.swk" | awk '{print "archive " $NF ": " $5 " bytes"}'
