#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds and runs every test: native, native under ASan + UBSan, 32-bit ARM
# (ARMv5TE, ARMv7-A hard float in ARM state and in Thumb-2, ARMv8 with the
# Crypto Extensions AES engine) and big-endian MIPS under qemu-user, the
# library against musl, then the reliability stages: ThreadSanitizer,
# valgrind memcheck over the native tests, the constant-time build
# (-DZYNCIPHER_CONSTANT_TIME=ON: natively with memcheck's constant-time
# check, on ARMv5TE and MIPS under qemu, its stack-use figures on ARMv7-A),
# and the libFuzzer targets for a bounded time.  Stops at the first
# failing stage.
# Usage: scripts/check.sh [stage...]   stages: the presets native, asan,
# arm, armv7, armv7-thumb, arm-ce, mips, tsan, plus musl, valgrind, ct and
# fuzz.
# ZYN_FUZZ_SECONDS (default 60) bounds each fuzz target; a longer run:
# ZYN_FUZZ_SECONDS=3600 scripts/check.sh fuzz
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$jobs}
# Every record of the triple-DES Monte Carlo files, not a sample.
export ZYNCIPHER_MCT_ALL=${ZYNCIPHER_MCT_ALL:-1}
[ $# -gt 0 ] || set -- native asan arm armv7 armv7-thumb arm-ce mips musl tsan valgrind ct fuzz

# --- reliability stages -------------------------------------------------------
# valgrind: memcheck over the native test binaries (the slow label, the ABI
# script, the install test, which runs cmake, the label valgrind, tests
# that run under valgrind already, the label generated, a python script,
# and the label stack, the stack-use test, whose switched stack memcheck
# takes for freed memory, excluded); any error fails the test that showed
# it.
run_valgrind() {
  cmake --preset native >/dev/null
  cmake --build --preset native
  log=build/native/Testing/Temporary
  rm -f "$log"/MemoryChecker.*.log
  ctest --test-dir build/native -LE "slow|valgrind|generated|stack" -E "check_shared_object|test_install" \
    -T memcheck --output-on-failure \
    --overwrite MemoryCheckCommand="$(command -v valgrind)" \
    --overwrite MemoryCheckCommandOptions="--error-exitcode=97 --leak-check=full --errors-for-leak-kinds=definite --track-origins=yes"
  errors=$(cat "$log"/MemoryChecker.*.log 2>/dev/null |
           sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' |
           awk '{s += $1} END {print s + 0}')
  echo "valgrind memcheck: $errors errors over $(ls "$log"/MemoryChecker.*.log | wc -l) test runs"
  [ "$errors" -eq 0 ]
}

# ct: the constant-time build, natively (all tests but the slow ones, and
# test_constant_time: memcheck over every AES engine but the tables, DES,
# the front end), on ARMv5TE and MIPS under qemu (the same tests, the
# constant-time program as a smoke run; on ARMv5TE also
# trace_constant_time, the emulator's traces of the ARM code), on ARMv7-A
# hard float the stack-use figures and the traces, and its fuzz targets.
run_ct() {
  for preset in ct-native ct-arm ct-mips; do
    cmake --workflow --preset "$preset"
  done
  # ARMv7-A hard float: the stack-use test and the traces of the shared
  # object alone (the whole suite runs on ct-arm and on armv7).
  cmake --preset ct-armv7
  cmake --build --preset ct-armv7 --target test_stack_usage zyncipher
  ctest --preset ct-armv7 -R '^(test_stack_usage|trace_constant_time)$'
  # The fuzz targets on the constant-time build (fuzz_inplace compares the
  # bitsliced engine with the table engine), a third of the fuzz stage's
  # time each.
  fuzz_preset ct-fuzz "$(( ${ZYN_FUZZ_SECONDS:-60} / 3 ))"
}

# musl: the library and the C examples built against musl and run there;
# the shared object's ABI check on that build.
run_musl() {
  cmake --workflow --preset musl
  for ex in stream_null rijndael_pad_cbc des_cbc_chain selftest; do
    build/musl/examples/example_$ex
    echo "example_$ex (musl): ok"
  done
  sh tests/check_shared_object.sh build/musl/libzyncipher.so.0 tests/exports.txt nm readelf
}

# fuzz: build the targets of a preset (replaying their seeds), then run
# each one for the given seconds on a corpus that starts from the committed
# seeds.  Usage: fuzz_preset PRESET SECONDS
fuzz_preset() {
  cmake --workflow --preset "$1"
  for t in fuzz_stream fuzz_decrypt fuzz_inplace; do
    corpus=build/$1/corpus/$t
    mkdir -p "$corpus"
    cp fuzz/seeds/$t/* "$corpus"/
    echo "--- $t ($1): $2 s"
    if ! build/$1/fuzz/$t -max_total_time="$2" -print_final_stats=1 \
         -artifact_prefix=build/$1/$t- "$corpus" > build/$1/$t.log 2>&1; then
      tail -n 40 build/$1/$t.log
      echo "FAIL: $t (reproducer in build/$1/$t-*)"
      return 1
    fi
    echo "$t: $(sed -n 's/^stat::number_of_executed_units: *//p' build/$1/$t.log) executions, no failure"
  done
}

# fuzz: every target for ZYN_FUZZ_SECONDS.
run_fuzz() {
  fuzz_preset fuzz "${ZYN_FUZZ_SECONDS:-60}"
}

for stage in "$@"; do
  echo "=== $stage ==="
  case $stage in
    musl) run_musl ;;
    valgrind) run_valgrind ;;
    ct) run_ct ;;
    fuzz) run_fuzz ;;
    *) cmake --workflow --preset "$stage" ;;
  esac
done
echo "=== all stages passed: $* ==="
