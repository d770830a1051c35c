#!/usr/bin/env bash
# Peak resident memory of backup and extraction of one large sparse file, and decryption
# throughput of AES-256 and PKWARE entries, with stashwick-cli from a build folder.
#
#   bench/memory.sh [BUILD_DIR] [--small] [--sparse-gib N] [--enc-mib N] [--keep]
#
# Defaults: a 5 GiB sparse file and a 256 MiB encrypted entry; --small uses 1 GiB and 64 MiB.
# Goal: every stashwick-cli run stays below 64 MiB peak resident memory, whatever the file size.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build=/work/main/build
sparse_gib=5
enc_mib=256
keep=0
repeat=1
while [ $# -gt 0 ]; do
  case "$1" in
    --small) sparse_gib=1; enc_mib=64 ;;
    --sparse-gib) sparse_gib="$2"; shift ;;
    --enc-mib) enc_mib="$2"; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    -*) echo "memory.sh: unknown option $1" >&2; exit 2 ;;
    *) build="$1" ;;
  esac
  shift
done

source "$here/lib.sh"
cli="$build/cli/stashwick-cli"
work="$(mktemp -d "${TMPDIR:-/tmp}/stashwick-mem.XXXXXX")"
cleanup() { if [ "$keep" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi; }
trap cleanup EXIT
results="$work/results.tsv"
: >"$results"
goal_kib=$((64 * 1024))
password=bench-Secret-1

ours=1
if [ ! -x "$cli" ]; then
  echo "missing: $cli (our rows are skipped)"
  ours=0
fi

# ---- one large sparse file ------------------------------------------------------------------
sparse_bytes=$((sparse_gib * 1024 * 1024 * 1024))
mkdir -p "$work/arc"
current_archive=""
# Our backups hold full paths with the drive, so a restore puts the file back where it was.
current_dest="$work/src"
make_sparse="mkdir -p '$work/src' && truncate -s $sparse_bytes '$work/src/sparse.bin'"

rss_goal() { if [ "$measured_rss" -lt "$goal_kib" ]; then echo "RSS ok"; else echo "RSS OVER 64 MiB"; fi; }
check_backup() {
  local files bytes verdict
  read -r files bytes _ < <($lib zipcount --backed-up "$current_archive")
  verdict="$(rss_goal)"
  if [ "$files" = 1 ] && [ "$bytes" = "$sparse_bytes" ]; then verdict="$verdict, 1 entry ok"; else
    verdict="$verdict, BAD archive: $files files/$bytes bytes"; fi
  if have unzip; then
    if unzip -tqq "$current_archive" >/dev/null 2>&1; then verdict="$verdict, unzip -t ok"; else
      verdict="$verdict, unzip -t FAILED"; fi
  fi
  echo "$verdict"
}
check_extract() {
  local f verdict
  verdict="$(rss_goal)"
  f="$(find "$current_dest" -type f -name sparse.bin | head -n 1)"
  if [ -n "$f" ] && [ "$(stat -c %s "$f")" = "$sparse_bytes" ] && cmp -s -n "$sparse_bytes" "$f" /dev/zero; then
    verdict="$verdict, content ok"
  else
    verdict="$verdict, BAD extracted file"
  fi
  rm -rf "$current_dest"
  echo "$verdict"
}

if [ "$ours" = 1 ]; then
  echo "sparse file of $sparse_gib GiB:"
  for mode in stored small; do
    name="sparse-$mode.swk"
    flag=()
    [ "$mode" = small ] && flag=(--small)
    current_archive="$work/arc/$name"
    measure "backup $sparse_gib GiB sparse ($mode)" "stashwick backup ${flag[*]}" "$sparse_bytes" \
      "rm -f '$current_archive'; $make_sparse" "$current_archive" check_backup -- "$cli" backup "${flag[@]}" -o "$current_archive" "$work/src"
    if [ -f "$current_archive" ]; then
      measure "restore $sparse_gib GiB sparse ($mode)" "stashwick restore" "$sparse_bytes" \
        "rm -rf '$current_dest'" "" check_extract -- "$cli" restore "$current_archive"
      rm -f "$current_archive"
    fi
  done
fi
rm -rf "$work/src" "$work/arc"/*

# ---- decryption throughput ------------------------------------------------------------------
enc_bytes=$((enc_mib * 1024 * 1024))
mkdir -p "$work/enc"
head -c "$enc_bytes" /dev/urandom >"$work/enc/data.bin"
aes="$work/arc/aes256.zip"
pk="$work/arc/pkware.zip"
# Stored (no compression) so the time is decryption and CRC, not inflate.
if have 7z; then (cd "$work/enc" && 7z a -tzip -mx=0 -mem=AES256 "-p$password" "$aes" data.bin >/dev/null); else echo "missing peer: 7z (no AES archive)"; fi
if have zip; then (cd "$work/enc" && zip -q -0 -P "$password" "$pk" data.bin); else echo "missing peer: zip (no PKWARE archive)"; fi
rm -rf "$work/enc"

echo "decryption of $enc_mib MiB:"
rss_only() { rss_goal; }
for kind in aes pk; do
  if [ "$kind" = aes ]; then a="$aes"; g="decrypt AES-256 $enc_mib MiB"; else a="$pk"; g="decrypt PKWARE $enc_mib MiB"; fi
  [ -f "$a" ] || continue
  if [ "$ours" = 1 ]; then
    measure "$g" "stashwick test" "$enc_bytes" ":" "" rss_only -- env "STASHWICK_PASSWORD=$password" "$cli" test "$a"
  fi
  have 7z && measure "$g" "7z t -p" "$enc_bytes" ":" "" "" -- 7z t "-p$password" "$a"
  # Info-ZIP unzip 6 has no AES.
  [ "$kind" = pk ] && have unzip && measure "$g" "unzip -tq -P" "$enc_bytes" ":" "" "" -- unzip -tq -P "$password" "$a"
  have bsdtar && measure "$g" "bsdtar -xOf --passphrase" "$enc_bytes" ":" "" "" -- bsdtar --passphrase "$password" -xOf "$a"
done

echo
$lib table "$results"
echo "Goal: peak resident memory of every stashwick-cli run below 64 MiB."
