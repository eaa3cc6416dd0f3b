#!/bin/sh
# Builds and runs every test: native, native under ASan + UBSan, 32-bit ARM
# (ARMv5TE) and big-endian MIPS under qemu-user.  Stops at the first
# failing configuration.  Usage: scripts/check.sh [preset...]
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$jobs}
# Every record of the triple-DES Monte Carlo files, not a sample.
export ZYNCIPHER_MCT_ALL=${ZYNCIPHER_MCT_ALL:-1}
[ $# -gt 0 ] || set -- native asan arm mips
for preset in "$@"; do
  echo "=== $preset ==="
  cmake --workflow --preset "$preset"
done
echo "=== all configurations passed: $* ==="
