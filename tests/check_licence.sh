#!/bin/sh
# SPDX-License-Identifier: MIT
# Every source, header, script and build file of the tree names its licence
# in an SPDX-License-Identifier line within its first five lines; the
# vendored test vectors keep their own notices (tests/vectors/*/SOURCE.txt).
# usage: check_licence.sh SOURCE_DIR
set -u
cd "$1" || exit 1
if [ -d .git ] || [ -f .git ]; then
  list() { git ls-files; }
else
  list() { find . -type f ! -path './build/*' | sed 's|^\./||'; }
fi
missing=$(list | grep -E '(\.(c|cc|cpp|h|hpp|sh|cmake|mk|in)|(^|/)CMakeLists\.txt|(^|/)Config\.in|^scripts/[^/.]+|^\.ci/run)$' |
  grep -v '^tests/vectors/' |
  while read -r f; do
    [ -f "$f" ] || continue
    head -n 5 "$f" | grep -q 'SPDX-License-Identifier: MIT' || echo "$f"
  done)
if [ -n "$missing" ]; then
  echo "FAIL: no SPDX-License-Identifier: MIT line in:"
  echo "$missing"
  exit 1
fi
[ -f LICENSE ] || { echo "FAIL: LICENSE missing"; exit 1; }
echo "licence lines OK"
