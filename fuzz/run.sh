#!/usr/bin/env bash
# Runs every libFuzzer program of a fuzz build for SECONDS each:
#   fuzz/run.sh BUILD_DIR SECONDS
# New inputs go to BUILD_DIR/fuzz-corpus/<name> (the checked-in seeds in
# fuzz/corpus/<name> are only read), crashes to BUILD_DIR/fuzz-crashes/.
# Prints the executions per target; fails when any target found a crash.
set -uo pipefail
build=${1:?usage: fuzz/run.sh BUILD_DIR SECONDS}
build=$(cd "$build" && pwd)  # a crash inside an input is written from the scratch directory
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)

# The longest input worth trying, per target.
max_len() {
  case $1 in
    record_render) echo 179 ;;
    format) echo 1024 ;;
    configwc) echo 12288 ;;
    config_setup) echo 600 ;;
    command_line) echo 64 ;;
    merge_sort) echo 4096 ;;  # more entries come from the target's expansion
    keys) echo 256 ;;
    *) echo 4096 ;;
  esac
}

# Flags of one target only: the merge sort's executions range from a
# fraction of a millisecond to a tenth of a second, and libFuzzer is to pick
# the slow ones less often.
extra_flags() {
  case $1 in
    merge_sort) echo -entropic_scale_per_exec_time=1 ;;
  esac
}

status=0
mkdir -p "$build/fuzz-crashes"
for program in "$build"/fuzz/*_fuzzer; do
  [ -x "$program" ] || continue
  name=$(basename "$program" _fuzzer)
  scratch="$build/fuzz-corpus/$name"
  mkdir -p "$scratch"
  log="$build/fuzz-crashes/$name.log"
  # shellcheck disable=SC2046  # no flag or one, split on purpose
  "$program" -max_total_time="$seconds" -max_len="$(max_len "$name")" $(extra_flags "$name") \
    -dict="$here/dict/$name.dict" -print_final_stats=1 -timeout=10 \
    -artifact_prefix="$build/fuzz-crashes/$name-" "$scratch" "$here/corpus/$name" >"$log" 2>&1
  rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  if [ $rc -ne 0 ]; then
    echo "$name: FAILED after ${execs:-?} executions (see $log)"
    grep -m5 -E 'ERROR|check failed|runtime error' "$log"
    status=1
  else
    echo "$name: ${execs:-?} executions in ${seconds} s, no crash"
  fi
done
exit $status
