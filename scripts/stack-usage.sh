#!/bin/sh
# SPDX-License-Identifier: MIT
# The worst-case stack use figures of tests/stack_usage.txt, which
# tests/test_stack_usage.cpp measures and checks.
#   scripts/stack-usage.sh record [PRESET...]
#     builds each preset's test_stack_usage and runs it (under qemu for the
#     cross presets) with ZYN_WRITE_STACK=1, which replaces that target's,
#     build's and compiler's rows with what it measures; by default every
#     preset whose tests check the figures.
#   scripts/stack-usage.sh table [TARGET/BUILD...]
#     prints the figures as a Markdown table: one row per function, one
#     column per target and build (and compiler, when there are several),
#     all of them or those named (x86_64/default armv5te/ct ...) in that
#     order.
set -eu
cd "$(dirname "$0")/.."
figures=tests/stack_usage.txt

record() {
  [ $# -gt 0 ] || set -- native ct-native arm ct-arm armv7 ct-armv7 armv7-thumb armv7-neon ct-armv7-neon arm-ce mips ct-mips
  for preset in "$@"; do
    echo "=== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --target test_stack_usage
    ZYN_WRITE_STACK=1 ctest --test-dir "build/$preset" -R '^test_stack_usage$' \
      --output-on-failure
  done
}

table() {
  awk -v want="$*" '
    BEGIN { nwant = split(want, w, " "); for (i = 1; i <= nwant; i++) rank[w[i]] = i }
    /^#/ || NF != 5 { next }
    nwant > 0 && !(($1 "/" $2) in rank) { next }
    {
      col = $1 " " $2 SUBSEP $3
      if (!(col in seen)) {
        seen[col] = 1; cols[++ncols] = col; compilers[$3] = 1; order[col] = rank[$1 "/" $2]
      }
      if (!($4 in known)) { known[$4] = 1; funcs[++nfuncs] = $4 }
      v[$4, col] = $5
    }
    END {
      if (nwant > 0) {  # the columns in the order asked for
        for (i = 2; i <= ncols; i++)
          for (j = i; j > 1 && order[cols[j - 1]] > order[cols[j]]; j--) {
            t = cols[j]; cols[j] = cols[j - 1]; cols[j - 1] = t
          }
      }
      n = 0; for (c in compilers) n++
      line = "| function |"; rule = "|---|"
      for (i = 1; i <= ncols; i++) {
        split(cols[i], p, SUBSEP)
        line = line " " p[1] (n > 1 ? " " p[2] : "") " |"; rule = rule "---:|"
      }
      print line; print rule
      for (f = 1; f <= nfuncs; f++) {
        line = "| `" funcs[f] "` |"
        for (i = 1; i <= ncols; i++) {
          k = funcs[f] SUBSEP cols[i]
          line = line " " (k in v ? v[k] : "-") " |"
        }
        print line
      }
    }' "$figures"
}

case ${1:-} in
  record) shift; record "$@" ;;
  table) shift; table "$@" ;;
  *) echo "usage: $0 record [PRESET...] | table [TARGET/BUILD...]" >&2; exit 1 ;;
esac
