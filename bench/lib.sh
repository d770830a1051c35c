# shellcheck shell=bash disable=SC2154,SC2034
# Shared by the benchmark scripts (sourced, not run). The caller sets: work (scratch folder),
# results (TSV of rows for `benchlib.py table`), repeat (best of N).
lib="python3 $(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/benchlib.py"

have() { command -v "$1" >/dev/null 2>&1; }

# measure GROUP TOOL BYTES PREP OUTPUT CHECK -- CMD...
# PREP runs (untimed) before each repetition; OUTPUT is the archive whose size is reported;
# CHECK is a function name run after the last repetition that prints a short verdict; it may
# read measured_rss (KiB).
measure() {
  local group="$1" tool="$2" bytes="$3" prep="$4" output="$5" check="$6"
  shift 7
  local best_wall="" best_rss=0 rc=0 wall rss r
  for ((r = 0; r < repeat; r++)); do
    eval "$prep"
    : >"$work/stderr.log"
    read -r wall rss rc < <($lib run --err "$work/stderr.log" -- "$@")
    [ "$rc" = 0 ] || break
    if [ -z "$best_wall" ] || python3 -c "import sys; sys.exit(not $wall < $best_wall)"; then best_wall="$wall"; fi
    [ "$rss" -gt "$best_rss" ] && best_rss="$rss"
  done
  [ -n "$best_wall" ] || best_wall="$wall"
  local size=0 verdict="-"
  [ -n "$output" ] && [ -f "$output" ] && size="$(stat -c %s "$output")"
  measured_rss="$best_rss"  # for CHECK functions that judge memory
  if [ "$rc" = 0 ] && [ -n "$check" ]; then verdict="$($check)"; fi
  if [ "$rc" != 0 ]; then
    echo "  $tool failed (exit $rc); last lines of its output:" >&2
    tail -n 5 "$work/stderr.log" >&2 || true
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$group" "$tool" "$best_wall" "$best_rss" "$rc" \
    "$bytes" "$size" "$verdict" >>"$results"
  printf '  %-28s %-24s %8.3f s\n' "$group" "$tool" "$best_wall"
}

