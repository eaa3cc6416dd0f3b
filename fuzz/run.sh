#!/bin/sh
# SPDX-License-Identifier: MIT
# One libFuzzer target run for ZYN_FUZZ_SECONDS (default 60) seconds on a
# corpus that starts from its committed seeds: the CTest test
# <target>_run (label fuzz-run) of the fuzz builds.  The corpus grows from
# run to run; on a failure the end of the log is shown and the reproducer
# stays beside it.
# Usage: fuzz/run.sh PROGRAM SEEDS CORPUS LOG ARTIFACT-PREFIX
set -eu
prog=$1 seeds=$2 corpus=$3 log=$4 prefix=$5
seconds=${ZYN_FUZZ_SECONDS:-60}
name=$(basename "$prog")
mkdir -p "$corpus"
cp "$seeds"/* "$corpus"/
echo "--- $name: $seconds s"
if ! "$prog" -max_total_time="$seconds" -print_final_stats=1 \
     -artifact_prefix="$prefix" "$corpus" > "$log" 2>&1; then
  tail -n 40 "$log"
  echo "FAIL: $name (reproducer in $prefix*)"
  exit 1
fi
echo "$name: $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") executions, no failure"
