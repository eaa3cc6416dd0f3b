#!/bin/sh
# SPDX-License-Identifier: MIT
# The main job on a fresh machine: build the library and the zyncipher
# command (no tests), run the self-test, and encrypt and decrypt a file.
# On Debian, installs cmake and a C++ compiler first if they are missing.
# Usage: scripts/demo.sh [build-dir]   (default build/demo)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/demo}

if ! command -v cmake >/dev/null 2>&1 || ! command -v c++ >/dev/null 2>&1 ||
   ! command -v make >/dev/null 2>&1; then
  if command -v apt-get >/dev/null 2>&1; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    echo "=== installing cmake, g++ and make"
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends cmake g++ make
  else
    echo "demo.sh: needs cmake, a C++17 compiler and make" >&2
    exit 1
  fi
fi

echo "=== building the library and the zyncipher command in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZYNCIPHER_BUILD_TESTS=OFF \
  -DZYNCIPHER_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)" >/dev/null
zyncipher=$build/tool/zyncipher

echo "=== zyncipher selftest"
"$zyncipher" selftest

echo "=== round trip: README.md through aes-128-cbc and back"
# Key and IV in files of mode 0600 (on the command line other users would
# see them); a demonstration key, not one to use.
(umask 077 && echo 000102030405060708090a0b0c0d0e0f > "$build/demo-key.hex" &&
  echo 0f0e0d0c0b0a09080706050403020100 > "$build/demo-iv.hex")
keys="--key-file $build/demo-key.hex --iv-file $build/demo-iv.hex"
# shellcheck disable=SC2086
"$zyncipher" enc -c aes-128-cbc $keys -in README.md -out "$build/README.md.enc"
# shellcheck disable=SC2086
"$zyncipher" dec -c aes-128-cbc $keys -in "$build/README.md.enc" -out "$build/README.md.dec"
cmp README.md "$build/README.md.dec"
echo "README.md: $(wc -c < README.md) bytes -> $(wc -c < "$build/README.md.enc") bytes encrypted -> decrypted identical"
echo "=== done; the command is $zyncipher (try: $zyncipher --help)"
