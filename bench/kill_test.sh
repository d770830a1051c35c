#!/usr/bin/env bash
# Kills stashwick-cli with SIGKILL at random moments and checks what it leaves behind:
#  - backup over an existing archive: the archive is the old one byte for byte, or (when the
#    run finished before the kill) a new one that passes `unzip -t`;
#  - restore over existing files: every file holds either its old bytes or its restored
#    bytes, never missing or partial.
# Not timed and not part of ctest. Usage: bench/kill_test.sh [path/to/stashwick-cli]
# RUNS (default 20) kills per command; exit status 1 when any check failed.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cli="$(realpath "${1:-$root/build/cli/stashwick-cli}")"
runs="${RUNS:-20}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# A tree of 40 files (1 KiB to 3 MiB, about 50 MiB) whose bytes depend on the seed.
make_tree() {
  python3 - "$1" "$2" <<'PY'
import os, random, sys
root, seed = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
for i in range(40):
    d = os.path.join(root, "dir%d" % (i % 5))
    os.makedirs(d, exist_ok=True)
    size = rng.choice([1024, 50_000, 700_000, 3_000_000])
    block = random.Random(seed * 1000 + i).randbytes(4096)
    with open(os.path.join(d, "file%02d.bin" % i), "wb") as f:
        f.write((block * (size // 4096 + 1))[:size])
PY
}

now_ms() { date +%s%3N; }
random_delay() {  # seconds, uniform over 0 .. $1 ms
  local ms=$(( RANDOM * 32768 + RANDOM ))
  ms=$(( ms % ($1 + 1) ))
  printf '%d.%03d' $((ms / 1000)) $((ms % 1000))
}

# ---- backup ------------------------------------------------------------------------------
make_tree "$work/data" 1
"$cli" backup -o "$work/week.swk" "$work/data" || { echo "first backup failed"; exit 1; }
cp "$work/week.swk" "$work/old.swk"
entries=$(unzip -Z1 "$work/old.swk" | wc -l)  # a whole new archive holds as many
rm -rf "$work/data"; make_tree "$work/data" 2
start=$(now_ms); "$cli" backup --small -o "$work/probe.swk" "$work/data"; span=$(( $(now_ms) - start ))
rm -f "$work/probe.swk"
interrupted=0 finished=0 late=0
for ((i = 1; i <= runs; i++)); do
  "$cli" backup --small -o "$work/week.swk" "$work/data" 2>/dev/null &
  pid=$!
  sleep "$(random_delay $(( span * 11 / 10 )))"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null; status=$?
  if [[ $status -eq 137 ]]; then
    interrupted=$((interrupted + 1))
    if cmp -s "$work/week.swk" "$work/old.swk"; then
      :
    elif unzip -tqq "$work/week.swk" >/dev/null 2>&1 && [[ $(unzip -Z1 "$work/week.swk" | wc -l) -eq $entries ]]; then
      late=$((late + 1))  # killed after the new archive was in place: whole, as it must be
      cp "$work/old.swk" "$work/week.swk"
    else
      echo "backup run $i: the previous archive changed"; failures=$((failures + 1))
      cp "$work/old.swk" "$work/week.swk"
    fi
  else
    finished=$((finished + 1))
    if ! unzip -tqq "$work/week.swk" >/dev/null; then
      echo "backup run $i: finished, but the new archive does not test"; failures=$((failures + 1))
    fi
    cp "$work/old.swk" "$work/week.swk"
  fi
done
leftover=$(find "$work" -maxdepth 1 -name '.week.swk.partial-*' | wc -l)
"$cli" backup -o "$work/week.swk" "$work/data" || failures=$((failures + 1))
after=$(find "$work" -maxdepth 1 -name '.week.swk.partial-*' | wc -l)
echo "backup: $runs kills over ${span} ms runs, $interrupted interrupted ($late of them after" \
     "the new archive was in place), $finished finished;" \
     "partial files left by the kills: $leftover, after the next run: $after"
[[ $after -eq 0 ]] || { echo "backup: a stale partial file survived the next run"; failures=$((failures + 1)); }

# ---- restore -----------------------------------------------------------------------------
rm -rf "$work/data" "$work/new" "$work/old"
make_tree "$work/data" 3
"$cli" backup -o "$work/restore.swk" "$work/data" || exit 1
cp -a "$work/data" "$work/new"
rm -rf "$work/data"; make_tree "$work/data" 4
cp -a "$work/data" "$work/old"
start=$(now_ms); "$cli" restore "$work/restore.swk"; span=$(( $(now_ms) - start ))
interrupted=0 finished=0
for ((i = 1; i <= runs; i++)); do
  rm -rf "$work/data"; cp -a "$work/old" "$work/data"
  "$cli" restore "$work/restore.swk" 2>/dev/null &
  pid=$!
  sleep "$(random_delay $(( span * 11 / 10 )))"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null; status=$?
  [[ $status -eq 137 ]] && interrupted=$((interrupted + 1)) || finished=$((finished + 1))
  bad=0
  while IFS= read -r rel; do
    if [[ ! -f "$work/data/$rel" ]]; then
      echo "restore run $i: $rel is missing"; bad=1
    elif ! cmp -s "$work/data/$rel" "$work/old/$rel" && ! cmp -s "$work/data/$rel" "$work/new/$rel"; then
      echo "restore run $i: $rel is neither old nor restored"; bad=1
    fi
  done < <(cd "$work/old" && find . -type f | sed 's|^\./||')
  failures=$((failures + bad))
done
echo "restore: $runs kills over ${span} ms runs, $interrupted interrupted, $finished finished"
echo "checks failed: $failures"
[[ $failures -eq 0 ]]
