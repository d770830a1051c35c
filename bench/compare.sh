#!/usr/bin/env bash
# Backs up and extracts one generated tree with stashwick-cli and with zip, 7z and bsdtar in one
# run, and prints wall time, throughput, peak memory and our speed relative to each peer.
# Builds nothing: point it at a build folder that already holds cli/stashwick-cli.
#
#   bench/compare.sh [BUILD_DIR] [--small] [--size-mb N] [--seed N] [--repeat N] [--keep]
#
# Every archive is checked (entry count and bytes) and every extraction is compared with the
# tree by a content digest; a mismatch shows in the table's check column.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build=/work/main/build
tree_args=()
repeat=1
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --small) tree_args+=(--small) ;;
    --size-mb) tree_args+=(--size-mb "$2"); shift ;;
    --seed) tree_args+=(--seed "$2"); shift ;;
    --repeat) repeat="$2"; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    -*) echo "compare.sh: unknown option $1" >&2; exit 2 ;;
    *) build="$1" ;;
  esac
  shift
done

source "$here/lib.sh"
cli="$build/cli/stashwick-cli"
work="$(mktemp -d "${TMPDIR:-/tmp}/stashwick-bench.XXXXXX")"
cleanup() { if [ "$keep" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi; }
trap cleanup EXIT
results="$work/results.tsv"
: >"$results"

ours=1
if [ ! -x "$cli" ]; then
  echo "missing: $cli (our rows are skipped)"
  ours=0
fi
for peer in zip unzip 7z bsdtar; do have "$peer" || echo "missing peer: $peer (its rows are skipped)"; done

tree="$work/tree"
python3 "$here/make_tree.py" "${tree_args[@]}" "$tree"
read -r tree_files tree_bytes tree_sha tree_contents < <($lib digest "$tree")
echo "tree: $tree_files files, $tree_bytes bytes; digest $tree_sha"
# Warm the page cache so every tool reads the tree from memory alike.
tar -cf - -C "$work" tree >/dev/null

# Checks (not timed).
current_archive=""
current_dest=""
check_archive() {
  local files bytes
  read -r files bytes _ < <($lib zipcount "$current_archive")
  if [ "$files" = "$tree_files" ] && [ "$bytes" = "$tree_bytes" ]; then echo ok; else
    echo "BAD: $files files/$bytes bytes in archive"; fi
}
check_extract() {
  local files bytes sha contents
  read -r files bytes sha contents < <($lib digest "$current_dest" --find tree)
  if [ "$sha" = "$tree_sha" ]; then
    echo ok
  elif [ "$contents" = "$tree_contents" ]; then
    # Every byte is there; only non-ASCII names differ: the reader took the 8-bit names in
    # another code page than the writer.
    echo "ok, names differ"
  else
    echo "BAD: $files files/$bytes bytes, digest differs"
  fi
  rm -rf "$current_dest"
}

echo "backup:"
mkdir -p "$work/arc"
backup() { # GROUP TOOL NAME CMD...
  local group="$1" tool="$2" name="$3"
  shift 3
  current_archive="$work/arc/$name"
  measure "$group" "$tool" "$tree_bytes" "rm -f '$current_archive'" "$current_archive" check_archive -- "$@"
}
if [ "$ours" = 1 ]; then
  backup "backup stored" "stashwick backup" ours-stored.swk "$cli" backup -o "$work/arc/ours-stored.swk" "$tree"
fi
if have zip; then
  backup "backup stored" "zip -0 -r" zip0.zip sh -c "cd '$work' && zip -q -0 -r arc/zip0.zip tree"
fi
if have 7z; then
  backup "backup stored" "7z a -tzip -mx=0" 7z0.zip 7z a -tzip -mx=0 "$work/arc/7z0.zip" "$tree"
fi
if have bsdtar; then
  backup "backup stored" "bsdtar zip store" bsd0.zip \
    bsdtar --format zip --options zip:compression=store -cf "$work/arc/bsd0.zip" -C "$work" tree
fi
if [ "$ours" = 1 ]; then
  backup "backup deflated" "stashwick backup --small" ours-small.swk \
    "$cli" backup --small -o "$work/arc/ours-small.swk" "$tree"
fi
if have zip; then
  backup "backup deflated" "zip -1 -r" zip1.zip sh -c "cd '$work' && zip -q -1 -r arc/zip1.zip tree"
fi
if have 7z; then
  backup "backup deflated" "7z a -tzip -mx=1" 7z1.zip 7z a -tzip -mx=1 "$work/arc/7z1.zip" "$tree"
fi
if have bsdtar; then
  backup "backup deflated" "bsdtar zip default" bsd6.zip bsdtar --format zip -cf "$work/arc/bsd6.zip" -C "$work" tree
fi

# Every reader reads the same archives: ours when we have them, and zip's as the common ground.
inputs=()
[ -f "$work/arc/ours-stored.swk" ] && inputs+=(ours-stored.swk)
[ -f "$work/arc/ours-small.swk" ] && inputs+=(ours-small.swk)
[ -f "$work/arc/zip0.zip" ] && inputs+=(zip0.zip)
[ -f "$work/arc/zip1.zip" ] && inputs+=(zip1.zip)

echo "extract and test:"
# The tree itself is kept aside from here on; a restore puts a copy back at its place.
mv "$tree" "$work/pristine"
check_restore() {
  local files bytes sha contents
  read -r files bytes sha contents < <($lib digest "$tree")
  if [ "$sha" = "$tree_sha" ]; then echo ok; else echo "BAD: $files files/$bytes bytes, digest differs"; fi
  rm -rf "$tree"
}
for name in "${inputs[@]}"; do
  a="$work/arc/$name"
  current_dest="$work/out"
  x="extract $name"
  t="test $name"
  prep="rm -rf '$current_dest'; mkdir -p '$current_dest'"
  if [ "$ours" = 1 ] && [ "${name#ours-}" != "$name" ]; then
    # Our backups hold full paths with the drive: they go back where they came from, so the
    # tree is moved aside and restored in place.
    measure "$x" "stashwick restore" "$tree_bytes" "rm -rf '$tree'" "" check_restore -- "$cli" restore "$a"
  elif [ "$ours" = 1 ]; then
    measure "$x" "stashwick extract --to" "$tree_bytes" "$prep" "" check_extract -- "$cli" extract "$a" --to "$current_dest"
  fi
  have unzip && measure "$x" "unzip -q -d" "$tree_bytes" "$prep" "" check_extract -- unzip -q -o "$a" -d "$current_dest"
  have 7z && measure "$x" "7z x" "$tree_bytes" "$prep" "" check_extract -- 7z x -y "-o$current_dest" "$a"
  have bsdtar && measure "$x" "bsdtar -x" "$tree_bytes" "$prep" "" check_extract -- bsdtar -xf "$a" -C "$current_dest"
  rm -rf "$current_dest"
  if [ "$ours" = 1 ]; then
    measure "$t" "stashwick test" "$tree_bytes" ":" "" "" -- "$cli" test "$a"
  fi
  have unzip && measure "$t" "unzip -tq" "$tree_bytes" ":" "" "" -- unzip -tq "$a"
  have 7z && measure "$t" "7z t" "$tree_bytes" ":" "" "" -- 7z t "$a"
  # bsdtar has no test mode; reading every entry to stdout checks the CRCs as well.
  have bsdtar && measure "$t" "bsdtar -xOf (read all)" "$tree_bytes" ":" "" "" -- bsdtar -xOf "$a"
done

echo
echo "tree: $tree_files files, $(python3 -c "print('%.1f' % ($tree_bytes / 1048576))") MiB; warm page cache; best of $repeat"
$lib table "$results"
