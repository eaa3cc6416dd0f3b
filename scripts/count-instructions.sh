#!/bin/sh
# SPDX-License-Identifier: MIT
# Executed instructions per byte (per call for key setup and 64-byte
# messages), repeatable on a noisy machine.  Each figure is the difference
# of two runs of "zyn_bench count ID LIB BYTES REPS" that differ only in
# REPS, divided by the extra work, so start-up and set-up cancel:
#   native: valgrind --tool=callgrind, total Ir of the run;
#   arm:    qemu-arm -cpu arm926 -singlestep -d exec,nochain, one logged
#           "Trace" line per executed instruction (the ARMv5TE build), or
#           -cpu cortex-a9 for the ARMv7-A hard-float build (--armv7).
#           --armv7 adds a second count of ours (column "q x2") in which
#           each instruction with 128-bit q-register operands (the NEON
#           data instructions on whole q-registers; loads and stores name
#           doublewords) counts twice, as the 64-bit NEON datapath of the
#           Cortex-A7 and A9 takes it: -d in_asm,exec,nochain, each
#           executed address classified by qemu's disassembly of it.
# Nettle, mbed TLS and Botan are counted beside us wherever zyn_bench was
# built with them (Nettle with NETTLE_FAT_OVERRIDE=none, its portable
# path; Botan with its AES-NI and SSSE3 paths cleared, natively only); for
# the ARM builds that takes Debian's armel or armhf packages
# (bench/RESULTS.md).
#
# Usage: scripts/count-instructions.sh [--native-only | --arm-only | --armv7]
#                                      [PATTERN]
#   --armv7: the arm columns alone, from build/armv7 under -cpu cortex-a9,
#            and the q x2 count of ours.
#   PATTERN (a grep -E expression) picks rows by ID, e.g. 'aes128|key-des'.
# Needs: cmake --workflow --preset native (and arm, or armv7), valgrind,
# qemu-user.
# Environment: ZYN_NATIVE_BENCH, ZYN_ARM_BENCH (binaries), ZYN_ARM_CPU,
# ZYNCIPHER_SYSROOT, ZYN_COUNT_JOBS (rows counted at once).
set -eu
cd "$(dirname "$0")/.."

do_native=1
do_arm=1
armv7=0
case "${1:-}" in
--native-only) do_arm=0; shift ;;
--arm-only) do_native=0; shift ;;
--armv7) do_native=0; armv7=1; shift ;;
esac
pattern=${1:-.}

native=${ZYN_NATIVE_BENCH:-build/native/bench/zyn_bench}
if [ "$armv7" = 1 ]; then
  arm=${ZYN_ARM_BENCH:-build/armv7/bench/zyn_bench}
  cpu=${ZYN_ARM_CPU:-cortex-a9}
  preset=armv7
else
  arm=${ZYN_ARM_BENCH:-build/arm/bench/zyn_bench}
  cpu=${ZYN_ARM_CPU:-arm926}
  preset=arm
fi
# The target root the build found (cmake/cross-linux.cmake), unless given.
sysroot=${ZYNCIPHER_SYSROOT:-$(sed -n 's/^ZYNCIPHER_SYSROOT:PATH=//p' \
  "build/$preset/CMakeCache.txt" 2>/dev/null || true)}
export NETTLE_FAT_OVERRIDE=none
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

if [ "$do_native" = 1 ] && [ ! -x "$native" ]; then
  echo "missing $native: run cmake --workflow --preset native" >&2; exit 1
fi
if [ "$do_arm" = 1 ] && [ ! -x "$arm" ]; then
  echo "missing $arm: run cmake --workflow --preset $preset" >&2; exit 1
fi

# Instructions of one run, or "-" when the library does not offer the row.
native_count() { # lib id bytes reps
  "$native" count "$2" "$1" "$3" 1 >/dev/null 2>&1 || { echo -; return; }
  f="$tmp/cg.$1.$2.$3.$4"
  valgrind --tool=callgrind --callgrind-out-file="$f" \
    "$native" count "$2" "$1" "$3" "$4" >/dev/null 2>"$f.err" ||
    { cat "$f.err" >&2; echo -; return; }
  awk '/^summary:/ { print $2 }' "$f"
}

# The guest's library path as in cmake/cross-linux.cmake: the root's C
# library, not a multiarch one of the host's.
arm_count() { # lib id bytes reps
  qemu-arm -cpu "$cpu" -L "$sysroot" -E LD_LIBRARY_PATH="$sysroot/lib" \
    "$arm" count "$2" "$1" "$3" 1 >/dev/null 2>&1 || { echo -; return; }
  qemu-arm -cpu "$cpu" -singlestep -d exec,nochain -L "$sysroot" \
    -E LD_LIBRARY_PATH="$sysroot/lib" \
    "$arm" count "$2" "$1" "$3" "$4" 2>&1 >/dev/null | grep -c '^Trace'
}

# The same with instructions on q-registers counted twice.
arm_count_q() { # lib id bytes reps
  qemu-arm -cpu "$cpu" -L "$sysroot" -E LD_LIBRARY_PATH="$sysroot/lib" \
    "$arm" count "$2" "$1" "$3" 1 >/dev/null 2>&1 || { echo -; return; }
  qemu-arm -cpu "$cpu" -singlestep -d in_asm,exec,nochain -L "$sysroot" \
    -E LD_LIBRARY_PATH="$sysroot/lib" \
    "$arm" count "$2" "$1" "$3" "$4" 2>&1 >/dev/null | awk '
      /^0x[0-9a-f]+:/ { pc = substr($1, 3, length($1) - 3); q[pc] = ($0 ~ /[ ,{]q[0-9]+/) }
      /^Trace/ { split($4, f, "/"); n += 1 + q[f[2]] }
      END { print n }'
}

# Per-call cost from two runs: (c2 - c1) / (r2 - r1).
slope() { # counter lib id bytes r1 r2
  c1=$($1 "$2" "$3" "$4" "$5")
  [ "$c1" = - ] && { echo -; return; }
  c2=$($1 "$2" "$3" "$4" "$6")
  awk -v a="$c1" -v b="$c2" -v r1="$5" -v r2="$6" 'BEGIN { printf "%.1f", (b - a) / (r2 - r1) }'
}

per_byte() { # per-call bytes
  if [ "$1" = - ] || [ "$2" = 0 ]; then echo "$1"; return; fi
  awk -v c="$1" -v n="$2" 'BEGIN { printf "%.2f", c / n }'
}

ops="aes128-cbc-enc aes128-cbc-dec aes192-cbc-enc aes192-cbc-dec
aes256-cbc-enc aes256-cbc-dec aes128-ecb-enc aes128-ecb-dec
des-cbc-enc des-cbc-dec tdes-cbc-enc tdes-cbc-dec"
keys="key-aes128-enc key-aes128-dec key-aes192-enc key-aes192-dec
key-aes256-enc key-aes256-dec key-des"

# Rows: id bytes r1 r2.  16 KiB messages through the block interface and
# the front end (fe-, key kept); 64-byte messages through the block
# interface, the front end (fe-, key kept), the front end's block
# operations alone (blk-: its process calls for the same message, so that
# fe- minus blk- is the front end's own cost) and as a whole front-end
# message with the key (msg-); key setup.
rows() {
  for op in $ops; do
    echo "$op 16384 0 1"
    echo "fe-$op 16384 0 1"
  done
  for op in $ops; do
    echo "$op 64 0 50"
    echo "fe-$op 64 0 50"
    echo "blk-$op 64 0 50"
    echo "msg-$op 64 0 50"
  done
  for k in $keys; do echo "$k 0 0 50"; done
}

echo "# executed instructions; per byte for 16 KiB rows, per call (and per byte) for"
echo "# 64-byte and key-setup rows.  native: callgrind; arm: qemu-arm -cpu $cpu ($arm)."
echo
echo "# Key-setup rows (bytes -) are per call in every column."
echo
echo "| row | bytes | native ours /call | native ours /B | native nettle /B | native mbedtls /B |" \
  "native botan /B | arm ours /call | arm ours /B | arm nettle /B | arm mbedtls /B |" \
  "$([ "$armv7" = 1 ] && echo "arm ours q x2 /B |")"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|$([ "$armv7" = 1 ] && echo "---:|")"
# One row: every column that applies.
row() { # id bytes r1 r2
  id=$1 bytes=$2 r1=$3 r2=$4
  on=- nn=- mn=- bn=- oa=- na=- ma=- qa=
  case "$id" in fe-* | msg-* | blk-*) peers=0 ;; *) peers=1 ;; esac
  if [ "$do_native" = 1 ]; then
    on=$(slope native_count ours "$id" "$bytes" "$r1" "$r2")
    if [ $peers = 1 ]; then
      nn=$(slope native_count nettle "$id" "$bytes" "$r1" "$r2")
      mn=$(slope native_count mbedtls "$id" "$bytes" "$r1" "$r2")
      bn=$(slope native_count botan "$id" "$bytes" "$r1" "$r2")
    fi
  fi
  if [ "$do_arm" = 1 ]; then
    oa=$(slope arm_count ours "$id" "$bytes" "$r1" "$r2")
    if [ "$armv7" = 1 ]; then
      q=$(slope arm_count_q ours "$id" "$bytes" "$r1" "$r2")
      if [ "$bytes" = 0 ]; then qa=" $q |"; else qa=" $(per_byte "$q" "$bytes") |"; fi
    fi
    if [ $peers = 1 ]; then
      na=$(slope arm_count nettle "$id" "$bytes" "$r1" "$r2")
      ma=$(slope arm_count mbedtls "$id" "$bytes" "$r1" "$r2")
    fi
  fi
  if [ "$bytes" = 0 ]; then
    echo "| $id | - | $on | - | $nn | $mn | $bn | $oa | - | $na | $ma |$qa"
  else
    echo "| $id | $bytes | $on | $(per_byte "$on" "$bytes") | $(per_byte "$nn" "$bytes")" \
      "| $(per_byte "$mn" "$bytes") | $(per_byte "$bn" "$bytes") | $oa | $(per_byte "$oa" "$bytes")" \
      "| $(per_byte "$na" "$bytes") | $(per_byte "$ma" "$bytes") |$qa"
  fi
}

# Rows run in parallel (counts do not depend on load), printed in order.
jobs=${ZYN_COUNT_JOBS:-$(nproc 2>/dev/null || echo 2)}
n=0
rows | grep -E -- "^[^ ]*($pattern)[^ ]* " > "$tmp/rows"
while read -r id bytes r1 r2; do
  n=$((n + 1))
  row "$id" "$bytes" "$r1" "$r2" > "$tmp/out.$n" &
  [ $((n % jobs)) -eq 0 ] && wait
done < "$tmp/rows"
wait
i=1
while [ $i -le $n ]; do cat "$tmp/out.$i"; i=$((i + 1)); done
