#!/usr/bin/env bash
# Runs every fuzz target of a build for a number of seconds each, from its seeds and
# the corpus earlier runs grew, and prints the executions and coverage each reached.
# Fails when a target finds a crash, a leak, undefined behaviour, a hang or a thread
# left behind (the input is kept under <build>/fuzz/findings).
# Usage: fuzz/run.sh <build dir> <seconds per target> [target names...]
set -uo pipefail
build=${1:?build directory}
seconds=${2:?seconds per target}
shift 2
work=$build/fuzz/work
findings=$build/fuzz/findings
mkdir -p "$work" "$findings"
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for bin in "$build"/bin/fuzz_*; do targets+=("$(basename "$bin" | sed 's/^fuzz_//')"); done
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
summary=$(printf '%-24s %12s %10s %8s %10s %8s\n' target executions exec/s cov features corpus)
for name in "${targets[@]}"; do
  bin=$build/bin/fuzz_$name
  log=$work/$name.log
  mkdir -p "$work/$name"
  echo "== fuzz_$name for ${seconds}s"
  "$bin" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -print_final_stats=1 \
    -artifact_prefix="$findings/$name-" "$work/$name" "$build/fuzz/corpus/$name" >"$log" 2>&1
  rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  summary+=$(printf '\n%-24s %12s %10s %8s %10s %8s' "$name" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}")
  if [ $rc -ne 0 ]; then
    failed+=("$name")
    echo "fuzz_$name FOUND A FAULT (exit $rc); its log: $log"
    grep -E 'ERROR|SUMMARY|dravix-fuzz|Test unit written' "$log" | head -20
  fi
done
echo
echo "$summary"
if [ ${#failed[@]} -gt 0 ]; then
  echo "findings in: ${failed[*]} (inputs under $findings)"
  exit 1
fi
