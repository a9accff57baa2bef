#!/usr/bin/env bash
# Runs every fuzz target (tests/fuzz/) for SECONDS each (default 60) on its
# seed corpus and prints the executions and findings of each. Builds the
# sanitizer tree first unless KV_FUZZ_BUILD names a built one.
#   scripts/fuzz.sh [SECONDS] [TARGET...]      e.g. scripts/fuzz.sh 600 snfile reply
# New inputs go to <build>/fuzz-corpus/<name>/ (the committed seeds stay as they
# are); a crashing input is kept as <build>/fuzz-findings/<name>/crash-*.
# Exit status 1 when any target found something. KV_FUZZ_JOBS: targets at a time
# (default: the number of cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
[ $# -gt 0 ] && shift
if [ -n "${KV_FUZZ_BUILD:-}" ]; then
  build="$KV_FUZZ_BUILD"
else
  build="${KV_ASAN_DIR:-$root/build-asan}"
  bash "$root/scripts/sanitize.sh" --build-only
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$root"/tests/fuzz/fuzz_*.cpp; do
    n="$(basename "$f" .cpp)"
    targets+=("${n#fuzz_}")
  done
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Targets run side by side, as many at a time as there are cores.
jobs="${KV_FUZZ_JOBS:-$(nproc)}"
run_one() {
  local name="$1" exe="$build/tests/fuzz/fuzz_$1" work="$build/fuzz-corpus/$1"
  local found="$build/fuzz-findings/$1" status=0
  mkdir -p "$work" "$found"
  "$exe" "$work" "$root/tests/fuzz/corpus/$name" -max_total_time="$seconds" -timeout=10 \
    -artifact_prefix="$found/" -print_final_stats=1 >"$found.log" 2>&1 || status=$?
  echo "$status" >"$found.status"
}
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_one "$name" &
done
wait

failed=0
printf '%-10s %12s %10s %8s  %s\n' target executions "exec/s" corpus findings
for name in "${targets[@]}"; do
  work="$build/fuzz-corpus/$name"
  found="$build/fuzz-findings/$name"
  log="$found.log"
  status="$(cat "$found.status" 2>/dev/null || echo '?')"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)"
  speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)"
  units="$(find "$work" -type f | wc -l)"
  findings="$(find "$found" -maxdepth 1 -type f | wc -l)"
  what=none
  if [ "$status" != 0 ] || [ "$findings" -gt 0 ]; then
    failed=1
    what="$findings input(s) in $found (exit $status, log $log)"
  fi
  printf '%-10s %12s %10s %8s  %s\n' "$name" "${runs:-?}" "${speed:-?}" "$units" "$what"
done
exit $failed
