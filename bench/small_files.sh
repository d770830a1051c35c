#!/usr/bin/env bash
# Many small files, like a home folder: stashwick-cli against bsdtar, unzip and 7z on one tree
# of small files (make_small_tree.py), one run each, side by side, each backup's archive flushed
# (sync FILE) inside its timed command; then the system calls per file of a fast backup.
#
#   bench/small_files.sh [BUILD_DIR] [--files N] [--folders N] [--repeat N] [--no-strace]
#                        [--tree DIR] [--before BUILD_DIR] [--bsd-archive ZIP] [--keep]
#
# Rows: fast backup (against bsdtar store), small backup (against bsdtar deflate level 1),
# restore --to of our small backup and extract of bsdtar's archive (against bsdtar -x of its
# own archive), list (against unzip -l), test (against 7z t); peak memory of each.
# --tree DIR uses (and keeps) an existing tree made by make_small_tree.py. --before BUILD_DIR
# adds each of our rows for an earlier build too, in the same run. --bsd-archive ZIP takes
# bsdtar's deflated archive of the tree made before (its backup row is then not timed).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build=/work/main/build
tree_args=()
repeat=1
keep=0
do_strace=1
given_tree=""
before_build=""
bsd_archive=""
while [ $# -gt 0 ]; do
  case "$1" in
    --files) tree_args+=(--files "$2"); shift ;;
    --folders) tree_args+=(--folders "$2"); shift ;;
    --seed) tree_args+=(--seed "$2"); shift ;;
    --repeat) repeat="$2"; shift ;;
    --tree) given_tree="$2"; shift ;;
    --before) before_build="$2"; shift ;;
    --bsd-archive) bsd_archive="$2"; shift ;;
    --no-strace) do_strace=0 ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    -*) echo "small_files.sh: unknown option $1" >&2; exit 2 ;;
    *) build="$1" ;;
  esac
  shift
done

source "$here/lib.sh"
cli="$(cd "$build" && pwd)/cli/stashwick-cli"
[ -x "$cli" ] || { echo "missing: $cli" >&2; exit 2; }
before=""
if [ -n "$before_build" ]; then
  before="$(cd "$before_build" && pwd)/cli/stashwick-cli"
  [ -x "$before" ] || { echo "missing: $before" >&2; exit 2; }
fi
for peer in unzip 7z bsdtar; do have "$peer" || echo "missing peer: $peer (its rows are skipped)"; done
work="$(mktemp -d "${TMPDIR:-/tmp}/stashwick-small.XXXXXX")"
cleanup() { if [ "$keep" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi; }
trap cleanup EXIT
results="$work/results.tsv"
: >"$results"

if [ -n "$given_tree" ]; then
  tree="$(cd "$given_tree" && pwd)"
else
  tree="$work/tree"
  python3 "$here/make_small_tree.py" "${tree_args[@]}" "$tree"
fi
read -r tree_files tree_bytes tree_sha _ < <($lib digest "$tree")
tar -cf - -C "$(dirname "$tree")" "$(basename "$tree")" >/dev/null  # warm the page cache alike

a="$work/arc"
mkdir -p "$a"
parent="$(dirname "$tree")" base="$(basename "$tree")"

# ours GROUP TOOL PREP OUTPUT -- ARGS...: our row, and the earlier build's beside it; @CLI@ in
# ARGS stands for the program.
ours() {
  local group="$1" tool="$2" prep="$3" output="$4"
  shift 5
  local which name
  for which in "$before" "$cli"; do
    [ -n "$which" ] || continue
    name="$tool"
    [ "$which" = "$before" ] && name="$tool (before)"
    local args=() arg
    for arg in "$@"; do args+=("${arg//@CLI@/$which}"); done
    timed "$group" "$name" 0 "$prep" "$output" -- "${args[@]}"
  done
}

ours "fast backup" "stashwick" "rm -f $a/ours.swk" "$a/ours.swk" -- \
  sh -c "$(flushed "$a/ours.swk" @CLI@ backup --quiet -o "$a/ours.swk" "$tree")"
have bsdtar && timed "fast backup" "bsdtar store" 1 "rm -f $a/bsd0.zip" "$a/bsd0.zip" -- \
  sh -c "cd '$parent' && $(flushed "$a/bsd0.zip" bsdtar --format zip --options zip:compression=store -cf "$a/bsd0.zip" "$base")"
ours "small backup" "stashwick --small" "rm -f $a/small.swk" "$a/small.swk" -- \
  sh -c "$(flushed "$a/small.swk" @CLI@ backup --quiet --small -o "$a/small.swk" "$tree")"
if [ -n "$bsd_archive" ]; then
  cp "$bsd_archive" "$a/bsd1.zip"
else
  have bsdtar && timed "small backup" "bsdtar deflate-1" 1 "rm -f $a/bsd1.zip" "$a/bsd1.zip" -- \
    sh -c "cd '$parent' && $(flushed "$a/bsd1.zip" bsdtar --format zip --options zip:compression=deflate,zip:compression-level=1 -cf "$a/bsd1.zip" "$base")"
fi

out="$work/out"
prep="rm -rf '$out'; mkdir -p '$out'"
same_tree() {  # same_tree WHAT DIR: the tree below DIR against the source
  local sha
  read -r _ _ sha _ < <($lib digest "$2")
  [ "$sha" = "$tree_sha" ] && echo "  $1: identical" || echo "  $1: DIFFERENT"
}
ours "restore --to" "stashwick restore --to" "$prep" "" -- @CLI@ restore --quiet "$a/small.swk" --to "$out"
same_tree "restored tree" "$(find "$out" -type d -name "$base" -print -quit)"
if [ -f "$a/bsd1.zip" ]; then
  timed "restore --to" "bsdtar -x (own archive)" 1 "$prep" "" -- bsdtar -xf "$a/bsd1.zip" -C "$out"
  ours "extract bsdtar's" "stashwick extract --to" "$prep" "" -- @CLI@ extract --quiet "$a/bsd1.zip" --to "$out"
  same_tree "extracted tree" "$out/$base"
  timed "extract bsdtar's" "bsdtar -x" 1 "$prep" "" -- bsdtar -xf "$a/bsd1.zip" -C "$out"
fi
rm -rf "$out"

ours "list" "stashwick list" ":" "" -- @CLI@ list "$a/small.swk"
have unzip && timed "list" "unzip -l" 1 ":" "" -- unzip -l "$a/small.swk"
ours "test" "stashwick test" ":" "" -- @CLI@ test --quiet "$a/small.swk"
have 7z && timed "test" "7z t" 1 ":" "" -- 7z t -bd "$a/small.swk"

summary

# System calls per file of a fast backup (and bsdtar's store for comparison), from strace -c -f.
if [ "$do_strace" = 1 ] && have strace; then
  per_file() {
    local name="$1"; shift
    rm -f "$a/trace.out" "$a/st.swk" "$a/st.zip"
    strace -c -f -o "$a/trace.out" "$@" >/dev/null 2>&1 || true
    python3 - "$a/trace.out" "$tree_files" "$name" <<'PY'
import sys
path, files, name = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rows = []
for line in open(path):
    p = line.split()
    if len(p) >= 5 and p[0][0].isdigit() and p[-1] != "total":
        calls = int(p[3])
        rows.append((calls, p[-1]))
total = sum(c for c, _ in rows)
rows.sort(reverse=True)
top = ", ".join("%s %.2f" % (n, c / files) for c, n in rows[:8])
print("  %-22s %6.2f system calls per file (%s)" % (name, total / files, top))
PY
  }
  echo
  echo "system calls per file ($tree_files files):"
  per_file "stashwick backup" "$cli" backup --quiet -o "$a/st.swk" "$tree"
  have bsdtar && per_file "bsdtar store" sh -c "cd '$parent' && exec bsdtar --format zip --options zip:compression=store -cf '$a/st.zip' '$base'"
fi
