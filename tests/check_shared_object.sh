#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the built shared object against its ABI promises:
#  - the dynamic symbols it defines are exactly the names of exports.txt;
#  - SONAME is libzyncipher.so.0 and libc is its only NEEDED entry;
#  - it imports nothing but memcpy, memset, memcmp (plus the weak hooks of
#    the C runtime's start files), so no allocator, no libstdc++, no
#    libgcc_s, and no raise from libgcc's division helpers;
#  - no static constructors.
# usage: check_shared_object.sh LIB EXPORTS NM READELF
set -u
lib=$1 exports=$2 nm=${3:-nm} readelf=${4:-readelf}
fail=0
tmp=${TMPDIR:-/tmp}/zyn-abi.$$
mkdir -p "$tmp" && trap 'rm -rf "$tmp"' EXIT

grep -v -e '^#' -e '^$' "$exports" | sort > "$tmp/want"
"$nm" -D --defined-only "$lib" | awk '{print $NF}' | sort > "$tmp/have"
if ! diff "$tmp/want" "$tmp/have" > "$tmp/diff"; then
  echo "FAIL: exported names differ from exports.txt (< missing, > extra):"
  cat "$tmp/diff"
  fail=1
fi

"$readelf" -d "$lib" > "$tmp/dyn"
soname=$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' "$tmp/dyn")
[ "$soname" = "libzyncipher.so.0" ] || { echo "FAIL: SONAME is '$soname'"; fail=1; }
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' "$tmp/dyn" | tr '\n' ' ')
case "$needed" in
  "libc.so.6 "|"libc.so.0 "|"libc.so.1 "|"libc.so ") ;;  # glibc, uClibc, musl
  *) echo "FAIL: NEEDED is '$needed', want libc only"; fail=1 ;;
esac

allowed='memcpy memset memcmp __cxa_finalize __gmon_start__
  _ITM_deregisterTMCloneTable _ITM_registerTMCloneTable'
"$nm" -D --undefined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' |
while read -r sym; do
  case " $(echo $allowed) " in
    *" $sym "*) ;;
    *) echo "FAIL: imports $sym"; echo x > "$tmp/badimport" ;;
  esac
done
[ -e "$tmp/badimport" ] && fail=1

if "$nm" "$lib" 2>/dev/null | grep -q -e '_GLOBAL__sub_I' -e '_GLOBAL__I'; then
  echo "FAIL: static constructors present"; fail=1
fi

[ $fail -eq 0 ] && echo "shared object OK: $(wc -l < "$tmp/have") exports, NEEDED $needed"
exit $fail
