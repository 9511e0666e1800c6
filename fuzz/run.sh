#!/usr/bin/env bash
# Builds the fuzz targets and runs each for the given number of seconds (default 60), one after
# the other. Fails when any target finds a crash, a failed check, a leak or a timeout; the input
# is kept as build/fuzz/work/<target>-crash-... and belongs in fuzz/corpus/<target>/ once fixed.
# Needs clang++-16 and its runtime (Debian: clang-16 libclang-rt-16-dev).
set -euo pipefail
seconds=${1:-60}
cd "$(dirname "$0")/.."

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_frames fuzz_json fuzz_lexer fuzz_server

# A small quarantine and no malloc fill keep ASan's page faults from dominating short runs.
export ASAN_OPTIONS=${ASAN_OPTIONS:-max_malloc_fill_size=0:quarantine_size_mb=16:malloc_context_size=10}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Frames and whole sessions need room for input past the 65,536 bytes in which a header must end.
declare -A max_len=([frames]=70000 [server]=70000 [json]=8192 [lexer]=16384)
work=build/fuzz/work
failed=()
total=0
for target in frames json lexer server; do
  mkdir -p "$work/$target"
  log="$work/$target.log"
  echo "== fuzz_$target for ${seconds}s"
  # New inputs go to the work directory; the checked-in seeds are only read.
  if build/fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -max_len="${max_len[$target]}" \
      -timeout=10 -print_final_stats=1 -artifact_prefix="$work/$target-" \
      "$work/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    status=ok
  else
    status=FAILED
    failed+=("$target")
    grep -E 'ERROR|check failed|runtime error|unexpected log line|Test unit written' "$log" || true
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  total=$((total + ${runs:-0}))
  echo "fuzz_$target: $status, ${runs:-?} executions (log: $log)"
done
echo "total executions: $total"
if ((${#failed[@]})); then
  echo "findings in: ${failed[*]}" >&2
  exit 1
fi
