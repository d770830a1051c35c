# shellcheck shell=bash disable=SC2154,SC2034
# Shared by the benchmark scripts (sourced, not run). The caller sets: work (scratch folder),
# results (TSV of rows for `benchlib.py table`), repeat (best of N); `timed` and `summary` also
# read tree_files and tree_bytes.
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

# timed GROUP TOOL REF PREP OUTPUT -- CMD...: median wall of $repeat runs, highest peak RSS.
# REF 1 marks the peer the group's ratios are taken against.
timed() {
  local group="$1" tool="$2" ref="$3" prep="$4" output="$5"
  shift 6
  local walls=() peak=0 rc=0 wall rss r
  for ((r = 0; r < repeat; r++)); do
    eval "$prep"
    sync
    : >"$work/stderr.log"
    read -r wall rss rc < <($lib run --err "$work/stderr.log" -- "$@")
    # list and test print a line per item: exit 1 would mean items failed, so only 0 counts
    if [ "$rc" != 0 ]; then
      echo "  $tool failed (exit $rc):" >&2
      tail -n 5 "$work/stderr.log" >&2 || true
      break
    fi
    walls+=("$wall")
    [ "$rss" -gt "$peak" ] && peak="$rss"
  done
  local median
  median="$(printf '%s\n' "${walls[@]:-0}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
  local size=0
  [ -n "$output" ] && [ -f "$output" ] && size="$(stat -c %s "$output")"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$group" "$tool" "$median" "$peak" "$rc" "$tree_bytes" \
    "$size" "$ref" >>"$results"
  printf '  %-16s %-34s %8.3f s %7.1f MiB\n' "$group" "$tool" "$median" "$(echo "$peak / 1024" | bc -l)"
}

summary() {
  echo
  echo "tree: $tree_files files, $(python3 -c "print('%.1f' % ($tree_bytes / 1048576))") MiB; warm page cache; median of $repeat; $(nproc) cores"
  $lib ratios "$results"
}

# A backup and the flush of its archive, timed together.
flushed() { local out="$1"; shift; printf '%q ' "$@"; printf '&& sync %q' "$out"; }
