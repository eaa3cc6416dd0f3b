#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds and runs every test: native, native under ASan + UBSan, 32-bit ARM
# (ARMv5TE, ARMv7-A hard float in ARM state and in Thumb-2, ARMv7-A with
# the NEON AES engine, ARMv8 with the Crypto Extensions AES engine) and
# big-endian MIPS under qemu-user, the
# library against musl, then the reliability stages: ThreadSanitizer,
# valgrind memcheck over the native tests, the constant-time build
# (-DZYNCIPHER_CONSTANT_TIME=ON: natively with memcheck's constant-time
# check, on ARMv5TE, ARMv7-A with NEON and MIPS under qemu, its stack-use
# figures and traces on ARMv7-A), and the libFuzzer targets for a bounded
# time.  Says how long each stage took; stops at the first failing stage.
# Usage: scripts/check.sh [stage...]   stages: the presets native, asan,
# arm, armv7, armv7-thumb, armv7-neon, arm-ce, mips, tsan, plus musl,
# valgrind, ct and fuzz.
# ZYN_FUZZ_SECONDS (default 60) bounds each fuzz target; a longer run:
# ZYN_FUZZ_SECONDS=3600 scripts/check.sh fuzz
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$jobs}
# Every record of the triple-DES Monte Carlo files, not a sample.
export ZYNCIPHER_MCT_ALL=${ZYNCIPHER_MCT_ALL:-1}
[ $# -gt 0 ] || set -- native asan arm armv7 armv7-thumb armv7-neon arm-ce mips musl tsan valgrind ct fuzz

# --- reliability stages -------------------------------------------------------
# valgrind: the native tests under memcheck, ctest -T memcheck (memcheck's
# options are set in CMakeLists.txt), all but the labels slow and
# no-memcheck; an error or a definite leak fails the test that showed it,
# and so the stage.
run_valgrind() {
  cmake --preset native >/dev/null
  cmake --build --preset native
  ctest --test-dir build/native -T memcheck -LE "slow|no-memcheck" --output-on-failure
}

# ct: the constant-time build, natively (all tests but the slow ones, and
# test_constant_time: memcheck over every AES engine but the tables, DES,
# the front end), on ARMv5TE, ARMv7-A with the NEON engine and MIPS under
# qemu (the same tests, the constant-time program as a smoke run; on the
# ARM builds also trace_constant_time, the emulator's traces of the ARM
# code), on ARMv7-A hard float the stack-use figures and the traces, and
# its fuzz targets.
run_ct() {
  for preset in ct-native ct-arm ct-armv7-neon ct-mips; do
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
  fuzz_preset ct-fuzz "$(( (${ZYN_FUZZ_SECONDS:-60} + 2) / 3 ))"
}

# musl: the library and the C examples built against musl and run there
# (the examples are the musl build's tests); the shared object's ABI check
# on that build.
run_musl() {
  cmake --workflow --preset musl
  sh tests/check_shared_object.sh build/musl/libzyncipher.so.0 tests/exports.txt nm readelf
}

# fuzz: build the targets of a preset and replay their seeds (its
# workflow), then run every target (the tests labelled fuzz-run, one per
# target of fuzz/CMakeLists.txt, side by side) for the given seconds on a
# corpus that starts from the committed seeds (fuzz/run.sh).
# Usage: fuzz_preset PRESET SECONDS
fuzz_preset() {
  cmake --workflow --preset "$1"
  ZYN_FUZZ_SECONDS=$2 ctest --test-dir "build/$1" -L fuzz-run --output-on-failure
  for log in "build/$1"/fuzz_*.log; do
    echo "$(basename "$log" .log) ($1): $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") executions, no failure"
  done
}

# fuzz: every target for ZYN_FUZZ_SECONDS (default 60).
run_fuzz() {
  fuzz_preset fuzz "${ZYN_FUZZ_SECONDS:-60}"
}

times=
for stage in "$@"; do
  echo "=== $stage ==="
  start=$(date +%s)
  case $stage in
    musl) run_musl ;;
    valgrind) run_valgrind ;;
    ct) run_ct ;;
    fuzz) run_fuzz ;;
    *) cmake --workflow --preset "$stage" ;;
  esac
  took=$(( $(date +%s) - start ))
  times="$times $stage $took s,"
  echo "=== $stage passed in $took s ==="
done
echo "=== all stages passed:${times%,} ==="
