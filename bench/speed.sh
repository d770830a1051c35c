#!/usr/bin/env bash
# The speed table: stashwick-cli on every core and on one thread against bsdtar, zip/unzip and
# 7z on the same generated tree in one run, medians of N runs with each run's peak memory.
# Every backup's archive is flushed to disk (sync FILE) inside its timed command, ours too.
#
#   bench/speed.sh [BUILD_DIR] [--size-mb N] [--files N] [--repeat N] [--fast-only] [--keep]
#
# Rows: fast backup (ratio against bsdtar store), disk write (our fast backup against dd
# writing as many bytes with conv=fsync), small backup (against bsdtar deflate level 1),
# extract of bsdtar's deflated archive (against bsdtar -x), restore of our small backup
# (against bsdtar -x of it), test of our small backup (against 7z t). --fast-only: the first
# two rows alone.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build=/work/main/build
tree_args=()
repeat=3
keep=0
fast_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --size-mb) tree_args+=(--size-mb "$2"); shift ;;
    --files) tree_args+=(--files "$2"); shift ;;
    --seed) tree_args+=(--seed "$2"); shift ;;
    --repeat) repeat="$2"; shift ;;
    --keep) keep=1 ;;
    --fast-only) fast_only=1 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    -*) echo "speed.sh: unknown option $1" >&2; exit 2 ;;
    *) build="$1" ;;
  esac
  shift
done

source "$here/lib.sh"
cli="$build/cli/stashwick-cli"
[ -x "$cli" ] || { echo "missing: $cli" >&2; exit 2; }
for peer in zip unzip 7z bsdtar; do have "$peer" || echo "missing peer: $peer (its rows are skipped)"; done
work="$(mktemp -d "${TMPDIR:-/tmp}/stashwick-speed.XXXXXX")"
cleanup() { if [ "$keep" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi; }
trap cleanup EXIT
results="$work/results.tsv"
: >"$results"

tree="$work/tree"
python3 "$here/make_tree.py" "${tree_args[@]}" "$tree"
read -r tree_files tree_bytes tree_sha _ < <($lib digest "$tree")
tar -cf - -C "$work" tree >/dev/null  # warm the page cache alike for everyone

a="$work/arc"
mkdir -p "$a"

# backups GROUP LEVEL NAME: our backup on every core and on one thread into NAME$t.swk, then
# the peers' at deflate level LEVEL (0: stored) into bsdLEVEL.zip, zipLEVEL.zip, 7zLEVEL.zip;
# ratios against bsdtar.
backups() {
  local group="$1" level="$2" name="$3" small="" bsdopts="zip:compression=store" bsdname="store"
  if [ "$level" != 0 ]; then
    small="--small"
    bsdopts="zip:compression=deflate,zip:compression-level=$level"
    bsdname="deflate level $level"
  fi
  local t
  for t in 0 1; do
    timed "$group" "stashwick ${small:+$small }--threads $t" 0 "rm -f $a/$name$t.swk" "$a/$name$t.swk" -- \
      sh -c "$(flushed "$a/$name$t.swk" "$cli" backup --quiet $small --threads "$t" -o "$a/$name$t.swk" "$tree")"
  done
  echo "  $group, every core against one thread (folder and note times aside): $($lib samezip "$a/${name}0.swk" "$a/${name}1.swk" || true)"
  have bsdtar && timed "$group" "bsdtar zip $bsdname" 1 "rm -f $a/bsd$level.zip" "$a/bsd$level.zip" -- \
    sh -c "cd '$work' && $(flushed "$a/bsd$level.zip" bsdtar --format zip --options "$bsdopts" -cf "$a/bsd$level.zip" tree)"
  have zip && timed "$group" "zip -$level -r" 0 "rm -f $a/zip$level.zip" "$a/zip$level.zip" -- \
    sh -c "cd '$work' && $(flushed "$a/zip$level.zip" zip -q "-$level" -r "$a/zip$level.zip" tree)"
  have 7z && timed "$group" "7z a -tzip -mx=$level" 0 "rm -f $a/7z$level.zip" "$a/7z$level.zip" -- \
    sh -c "$(flushed "$a/7z$level.zip" 7z a -bd -tzip "-mx=$level" "$a/7z$level.zip" "$tree")"
}
backups "fast backup" 0 ours
# The disk's own pace: dd writing as many bytes as our fast backup holds, flushed as it is.
if [ -f "$a/ours0.swk" ]; then
  disk_bytes="$(stat -c %s "$a/ours0.swk")"
  timed "disk write" "dd conv=fsync (same bytes)" 1 "rm -f $a/dd.bin" "$a/dd.bin" -- \
    dd if=/dev/zero of="$a/dd.bin" bs=1M count="$disk_bytes" iflag=count_bytes conv=fsync status=none
  timed "disk write" "stashwick --threads 0 (again)" 0 "rm -f $a/ours0.swk" "$a/ours0.swk" -- \
    sh -c "$(flushed "$a/ours0.swk" "$cli" backup --quiet --threads 0 -o "$a/ours0.swk" "$tree")"
  rm -f "$a/dd.bin"
fi
if [ "$fast_only" = 1 ]; then
  summary
  exit 0
fi
backups "small backup" 1 small

out="$work/out"
prep="rm -rf '$out'; mkdir -p '$out'"
if [ -f "$a/bsd1.zip" ]; then
  group="extract deflated"
  for t in 0 1; do
    timed "$group" "stashwick extract --threads $t" 0 "$prep" "" -- "$cli" extract --quiet --threads "$t" "$a/bsd1.zip" --to "$out"
  done
  timed "$group" "bsdtar -x" 1 "$prep" "" -- bsdtar -xf "$a/bsd1.zip" -C "$out"
  have unzip && timed "$group" "unzip -q" 0 "$prep" "" -- unzip -q -o "$a/bsd1.zip" -d "$out"
  have 7z && timed "$group" "7z x" 0 "$prep" "" -- 7z x -bd -y "-o$out" "$a/bsd1.zip"
fi

# Our backup holds full paths: the tree goes back to its place, so it is moved aside first.
mv "$tree" "$work/pristine"
group="restore small"
for t in 0 1; do
  timed "$group" "stashwick restore --threads $t" 0 "rm -rf '$tree'" "" -- "$cli" restore --quiet --threads "$t" "$a/small0.swk"
done
read -r _ _ restored_sha _ < <($lib digest "$tree")
[ "$restored_sha" = "$tree_sha" ] && echo "  restored tree: identical" || echo "  restored tree: DIFFERENT"
have bsdtar && timed "$group" "bsdtar -x" 1 "$prep" "" -- bsdtar -xf "$a/small0.swk" -C "$out"
have unzip && timed "$group" "unzip -q" 0 "$prep" "" -- unzip -q -o "$a/small0.swk" -d "$out"
have 7z && timed "$group" "7z x" 0 "$prep" "" -- 7z x -bd -y "-o$out" "$a/small0.swk"
rm -rf "$out"

group="test small"
for t in 0 1; do
  timed "$group" "stashwick test --threads $t" 0 ":" "" -- "$cli" test --quiet --threads "$t" "$a/small0.swk"
done
have 7z && timed "$group" "7z t" 1 ":" "" -- 7z t -bd "$a/small0.swk"
have unzip && timed "$group" "unzip -tq" 0 ":" "" -- unzip -tq "$a/small0.swk"

summary
