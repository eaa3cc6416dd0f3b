#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the Buildroot package against the source tree it packages: the
# version is project(VERSION), the licence fields name MIT and LICENSE, the
# .hash holds the licence's current SHA-256, and a firmware build leaves out
# the tests, the benchmark and the examples and the command unless asked.
# usage: check_packaging.sh SOURCE_DIR
set -u
src=$1
pkg=$src/packaging/buildroot/package/zyncipher
fail=0
bad() { echo "FAIL: $*"; fail=1; }

version=$(sed -n 's/^project(zyncipher VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
pkg_version=$(sed -n 's/^ZYNCIPHER_VERSION = //p' "$pkg/zyncipher.mk")
[ -n "$version" ] && [ "$version" = "$pkg_version" ] ||
  bad "ZYNCIPHER_VERSION '$pkg_version' differs from project(VERSION) '$version'"

grep -q '^ZYNCIPHER_LICENSE = MIT$' "$pkg/zyncipher.mk" || bad "ZYNCIPHER_LICENSE is not MIT"
grep -q '^ZYNCIPHER_LICENSE_FILES = LICENSE$' "$pkg/zyncipher.mk" ||
  bad "ZYNCIPHER_LICENSE_FILES is not LICENSE"
lic=$(sha256sum "$src/LICENSE" | cut -d' ' -f1)
grep -q "^sha256  $lic  LICENSE\$" "$pkg/zyncipher.hash" ||
  bad "zyncipher.hash lacks the SHA-256 of LICENSE ($lic)"
grep -q "^sha256  [0-9a-f]\{64\}  zyncipher-$version.tar.gz\$" "$pkg/zyncipher.hash" ||
  bad "zyncipher.hash lacks the release tarball zyncipher-$version.tar.gz"

for opt in TESTS BENCH EXAMPLES; do
  grep -q -- "-DZYNCIPHER_BUILD_$opt=OFF" "$pkg/zyncipher.mk" ||
    bad "the package does not turn ZYNCIPHER_BUILD_$opt off"
done
awk '/^config BR2_PACKAGE_ZYNCIPHER_TOOL/ {t = 1; next} /^config / {t = 0}
     t && /default y/ {exit 1}' "$pkg/Config.in" ||
  bad "the zyncipher command is on by default"

[ $fail -eq 0 ] && echo "Buildroot package OK: version $version, MIT"
exit $fail
