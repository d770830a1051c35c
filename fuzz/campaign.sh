#!/usr/bin/env bash
# Runs a fuzz campaign on one target and keeps what it learnt:
#   fuzz/campaign.sh TARGET [SECONDS] [WORKERS]
# TARGET is open, extract or update; SECONDS (CPU seconds of the fuzzing processes, so a campaign
# on a busy machine still gets its full share) defaults to 3600, WORKERS to 1. Brings the
# sanitizer build (build-fuzz, clang) up to date, starts from the kept corpus
# (fuzz/corpus/TARGET) plus fresh seeds from fuzz/make_seeds.sh, fuzzes under nice -n 19 with
# inputs up to 64 KiB, then merges the kept corpus and everything found into a minimised
# fuzz/corpus/TARGET. Crashes land in build-fuzz/campaign/TARGET-artifacts/; the log in
# build-fuzz/campaign/TARGET.log.
set -euo pipefail
target="${1:?usage: fuzz/campaign.sh open|extract|update [SECONDS] [WORKERS]}"
seconds="${2:-3600}"
workers="${3:-1}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
binary="$build/fuzz/${target}_archive_fuzz"
work="$build/campaign"
kept="$root/fuzz/corpus/$target"

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DSTASHWICK_FUZZ=ON \
    -DSTASHWICK_SANITIZE=ON -DSTASHWICK_UI=OFF >/dev/null
fi
nice -n 19 cmake --build "$build" -j 2 --target "${target}_archive_fuzz" stashwick-cli >/dev/null

mkdir -p "$work/$target" "$work/$target-artifacts" "$kept"
"$root/fuzz/make_seeds.sh" "$work/$target-seeds" "$build/cli/stashwick-cli" >/dev/null
# Inputs of past findings (fuzz/regressions/TARGET) run first every time, whether or not the
# merge keeps them.
cp -n "$work/$target-seeds/"* "$kept/"* "$root/fuzz/regressions/$target/"* "$work/$target/" \
  2>/dev/null || true

# Several workers write their logs (fuzz-N.log) to the current folder: one per target.
parallel=()
[ "$workers" -gt 1 ] && parallel=(-jobs="$workers" -workers="$workers")
mkdir -p "$work/$target-logs"
cd "$work/$target-logs"
nice -n 19 "$binary" -max_len=65536 -timeout=30 -rss_limit_mb=2048 \
  "${parallel[@]}" -print_final_stats=1 \
  -artifact_prefix="$work/$target-artifacts/" "$work/$target" >"$work/$target.log" 2>&1 &
fuzzer=$!
# libFuzzer's own limit counts wall time; stop on CPU time instead (the fuzzer and its workers).
cpu_ticks() {
  local total=0 pid
  for pid in $(pgrep -f -- "$binary") ; do
    [ -r "/proc/$pid/stat" ] || continue
    total=$(( total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0) ))
  done
  echo "$total"
}
ticks_per_second=$(getconf CLK_TCK)
started=$(date +%s)
while kill -0 "$fuzzer" 2>/dev/null; do
  sleep 10
  used=$(( $(cpu_ticks) / ticks_per_second ))
  [ "$used" -gt "${max_used:-0}" ] && max_used=$used
  if [ "${max_used:-0}" -ge "$seconds" ]; then
    pkill -INT -f -- "$binary" || true
    break
  fi
done
wait "$fuzzer" || true
echo "$target: about ${max_used:-0} CPU seconds in $(( $(date +%s) - started )) s" | tee -a "$work/$target.log"
grep -h -E 'DONE|stat::' "$work/$target.log" fuzz-*.log 2>/dev/null | tail -8 || true

# Keep only what adds coverage: merge the old corpus and the new finds into an empty folder.
# Edges without hit counts (-use_counters=0) keep the corpus a hundred-odd small inputs.
rm -rf "$work/$target-merged"
mkdir "$work/$target-merged"
nice -n 19 "$binary" -merge=1 -use_counters=0 -max_len=65536 -timeout=30 \
  "$work/$target-merged" "$kept" "$work/$target" >"$work/$target-merge.log" 2>&1
rm -rf "$kept"
mv "$work/$target-merged" "$kept"
echo "kept corpus: $(ls "$kept" | wc -l) inputs, $(du -sh "$kept" | cut -f1)"
