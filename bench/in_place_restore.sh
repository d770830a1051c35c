#!/usr/bin/env bash
# Times a restore over existing files (in place) against one into an empty folder, on a tree
# of many small files. Usage: bench/in_place_restore.sh [cli...]; FILES (default 3000) files
# of 1 to 16 KiB, RUNS (default 3) runs of each. Prints one row per binary and kind of run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
clis=("$@")
[[ ${#clis[@]} -gt 0 ]] || clis=("$root/build/cli/stashwick-cli")
files="${FILES:-3000}" runs="${RUNS:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$work/data" "$files" <<'PY'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(3)
for i in range(n):
    d = os.path.join(root, "d%02d" % (i % 30))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.txt" % i), "wb") as f:
        f.write(rng.randbytes(rng.randint(1024, 16384)))
PY
"${clis[0]}" backup -q -o "$work/b.swk" "$work/data"
secs() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
printf '%-40s %-12s %s\n' "binary" "kind" "ms per run"
for cli in "${clis[@]}"; do
  inplace=() fresh=()
  for ((r = 0; r < runs; r++)); do
    sync
    inplace+=("$(secs "$cli" restore -q "$work/b.swk")")
    rm -rf "$work/to"; mkdir "$work/to"; sync
    fresh+=("$(secs "$cli" restore -q "$work/b.swk" --to "$work/to")")
  done
  printf '%-40s %-12s %s\n' "$cli" "in place" "${inplace[*]}"
  printf '%-40s %-12s %s\n' "$cli" "empty" "${fresh[*]}"
done
