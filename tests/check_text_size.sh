#!/bin/sh
# SPDX-License-Identifier: MIT
# Code-size bound of the shared object: its .text section at most TEXT_MAX
# bytes (0: not checked) and no function above FUNC_MAX bytes.  Devices of
# the ARMv5TE class have 8-32 KiB of instruction cache and count flash in
# kilobytes; the per-function bound keeps every hot loop small enough to
# leave its caller in the cache.
# usage: check_text_size.sh LIB TEXT_MAX FUNC_MAX NM READELF
set -u
lib=$1 text_max=$2 func_max=$3 nm=${4:-nm} readelf=${5:-readelf}
fail=0

# .text size: the hexadecimal Size column of readelf -S -W.
text_hex=$("$readelf" -S -W "$lib" |
  awk '{ for (i = 1; i <= NF; i++) if ($i == ".text") { print $(i + 4); exit } }')
if [ -z "$text_hex" ]; then
  echo "FAIL: no .text section in $lib"
  exit 1
fi
text=$(printf '%d' "0x$text_hex")
if [ "$text_max" -gt 0 ] && [ "$text" -gt "$text_max" ]; then
  echo "FAIL: .text is $text bytes, more than $text_max"
  fail=1
fi

# Functions: nm -S gives each symbol's size; the largest come last.
largest=$("$nm" -S --size-sort "$lib" |
  awk '$3 ~ /^[tTwW]$/ { print $2, $4 }' | tail -n 1)
size_hex=${largest%% *}
name=${largest#* }
size=$(printf '%d' "0x$size_hex")
if [ "$size" -gt "$func_max" ]; then
  echo "FAIL: $name is $size bytes, more than $func_max"
  "$nm" -S --size-sort "$lib" | awk '$3 ~ /^[tTwW]$/' | tail -n 5
  fail=1
fi

[ $fail -eq 0 ] && echo "code size OK: .text $text bytes (limit $text_max), largest function $name $size bytes (limit $func_max)"
exit $fail
