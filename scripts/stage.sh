# shellcheck shell=bash
# Sourced by scripts/test.sh and tests/clients/run.sh as `. stage.sh MARK`: named stages run one
# after the other, whatever became of the earlier ones, and are summed up at the end. MARK starts
# each stage's line, so that a runner's stages can be told from those of a runner it calls.
stage_mark=$1
stages_passed=0
stages_failed=0
stage_names=()
stage_results=()

# stage NAME COMMAND...: runs COMMAND (a program or a function) and notes its result and time.
stage() {
  local name=$1 start=$SECONDS result=passed
  shift
  echo "$stage_mark $name"
  if "$@"; then
    stages_passed=$((stages_passed + 1))
  else
    result=FAILED
    stages_failed=$((stages_failed + 1))
    echo "$stage_mark $name: FAILED" >&2
  fi
  local took=$((SECONDS - start))
  stage_names+=("$name")
  stage_results+=("$(printf '%-6s %3dm %02ds' "$result" $((took / 60)) $((took % 60)))")
}

# within SECONDS DIR COMMAND...: runs the program COMMAND in DIR and ends it after SECONDS.
within() {
  local limit=$1 dir=$2 status
  shift 2
  (cd "$dir" && timeout "$limit" "$@")
  status=$?
  if [ "$status" -eq 124 ]; then echo "timed out after ${limit}s" >&2; fi
  return "$status"
}

# stage_summary TOTAL: each stage's result and time, the time of the whole run under the name
# TOTAL, then "N passed, M failed"; fails when any stage failed.
stage_summary() {
  local width=32 i
  for i in "${!stage_names[@]}"; do
    if [ ${#stage_names[i]} -gt "$width" ]; then width=${#stage_names[i]}; fi
  done
  echo
  for i in "${!stage_names[@]}"; do
    printf '%-*s %s\n' "$width" "${stage_names[i]}" "${stage_results[i]}"
  done
  printf '%-*s %-6s %3dm %02ds\n' "$width" "$1" "" $((SECONDS / 60)) $((SECONDS % 60))
  echo "$stages_passed passed, $stages_failed failed"
  [ "$stages_failed" -eq 0 ]
}
