#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the Buildroot package against the source tree it packages: the
# version is project(VERSION), the licence fields name MIT and LICENSE, the
# .hash holds the licence's current SHA-256, and a firmware build leaves out
# the tests, the benchmark and the examples and the command unless asked;
# the help text of the Config.in files keeps Buildroot's layout (indented
# by a tab and two spaces, 72 columns, a tab counting 8); the library
# follows the system's BR2_SHARED_LIBS, BR2_STATIC_LIBS or
# BR2_SHARED_STATIC_LIBS (the .mk evaluated by make for each) with no
# option of its own, and is usable on BR2_STATIC_LIBS systems; a local
# source tree is copied without the build trees and tarballs that
# .gitignore names.
# usage: check_packaging.sh SOURCE_DIR
set -u
src=$1
pkg=$src/packaging/buildroot/package/zyncipher
fail=0
bad() { echo "FAIL: $*"; fail=1; }
command -v make >/dev/null 2>&1 ||
  { echo "FAIL: make not found (GNU make evaluates zyncipher.mk): install make"; exit 1; }

version=$(sed -n 's/^project(zyncipher VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
pkg_version=$(sed -n 's/^ZYNCIPHER_VERSION = //p' "$pkg/zyncipher.mk")
[ -n "$version" ] && [ "$version" = "$pkg_version" ] ||
  bad "ZYNCIPHER_VERSION '$pkg_version' differs from project(VERSION) '$version'"

grep -q '^ZYNCIPHER_LICENSE = MIT$' "$pkg/zyncipher.mk" || bad "ZYNCIPHER_LICENSE is not MIT"
grep -q '^ZYNCIPHER_LICENSE_FILES = LICENSE$' "$pkg/zyncipher.mk" ||
  bad "ZYNCIPHER_LICENSE_FILES is not LICENSE"
lic=$(sha256sum "$src/LICENSE" | cut -d' ' -f1)
# zyncipher.hash as scripts/release-tarball.sh writes it: one comment line,
# the release tarball of this version, the licence; nothing else.  When
# the release tag vVERSION is in this repository, the tarball hash is the
# one of the tarball cut from that tag (the tarball is reproducible).
awk -v v="$version" -v lic="$lic" '
  NR == 1 && /^# / { next }
  NR == 2 && $0 == "sha256  " $2 "  zyncipher-" v ".tar.gz" &&
    length($2) == 64 && $2 !~ /[^0-9a-f]/ { t = 1; next }
  NR == 3 && $0 == "sha256  " lic "  LICENSE" { l = 1; next }
  { printf "FAIL: zyncipher.hash:%d: unexpected line: %s\n", NR, $0; bad = 1 }
  END {
    if (!t) print "FAIL: zyncipher.hash lacks line 2, the release tarball zyncipher-" v ".tar.gz"
    if (!l) print "FAIL: zyncipher.hash lacks line 3, the SHA-256 of LICENSE (" lic ")"
    exit bad || !t || !l }' "$pkg/zyncipher.hash" || fail=1
if git -C "$src" rev-parse -q --verify "refs/tags/v$version" >/dev/null 2>&1; then
  tag_hash=$(sh "$src/scripts/release-tarball.sh" --hash "v$version") ||
    bad "cannot cut the tarball of tag v$version"
  grep -q "^sha256  $tag_hash  zyncipher-$version.tar.gz\$" "$pkg/zyncipher.hash" ||
    bad "zyncipher.hash does not hold the SHA-256 of the tarball of tag v$version ($tag_hash)"
fi

for opt in TESTS BENCH EXAMPLES; do
  grep -q -- "-DZYNCIPHER_BUILD_$opt=OFF" "$pkg/zyncipher.mk" ||
    bad "the package does not turn ZYNCIPHER_BUILD_$opt off"
done
awk '/^config BR2_PACKAGE_ZYNCIPHER_TOOL/ {t = 1; next} /^config / {t = 0}
     t && /default y/ {exit 1}' "$pkg/Config.in" ||
  bad "the zyncipher command is on by default"

# Help text in the Config.in files: indented by a tab and two spaces, and
# within 72 columns, a tab counting 8 (Buildroot's check-package rules).
for f in "$src/packaging/buildroot/Config.in" "$pkg/Config.in"; do
  expand -t 8 "$f" | awk -v f="$f" '
    /^        help$/ { h = 1; next }
    /^[^ ]/ { h = 0 }
    h && /./ && !/^          [^ ]/ {
      printf "FAIL: %s:%d: help text not indented by a tab and two spaces\n", f, NR; bad = 1 }
    h && length($0) > 72 {
      printf "FAIL: %s:%d: help text %d columns wide, more than 72\n", f, NR, length($0); bad = 1 }
    END { exit bad }' || fail=1
done

# The configure options the .mk gives under each BR2_*_LIBS choice: the
# last -D of a name is the one CMake keeps.
conf_opts() {
  printf '%s\n' 'qstrip = $(strip $(subst ",,$(1)))' "include $pkg/zyncipher.mk" \
    '$(info $(ZYNCIPHER_CONF_OPTS))' 'all: ;' | make -s -f - "$@" all
}
last_def() {
  printf '%s\n' $2 | sed -n "s/^-D$1=//p" | tail -n 1
}
for libs in BR2_SHARED_LIBS BR2_STATIC_LIBS BR2_SHARED_STATIC_LIBS; do
  opts=$(conf_opts "$libs=y") || { bad "make cannot evaluate zyncipher.mk"; break; }
  shared=$(last_def BUILD_SHARED_LIBS "$opts")
  static=$(last_def ZYNCIPHER_BUILD_STATIC "$opts")
  case $libs:${shared:-ON}:${static:-ON} in
    BR2_SHARED_LIBS:ON:OFF | BR2_STATIC_LIBS:OFF:* | BR2_SHARED_STATIC_LIBS:ON:ON) ;;
    *) bad "$libs=y configures BUILD_SHARED_LIBS=${shared:-(not set: ON)}," \
           "ZYNCIPHER_BUILD_STATIC=${static:-(not set: ON)}; wanted" \
           "$(case $libs in BR2_SHARED_LIBS) echo "the shared library alone";;
                            BR2_STATIC_LIBS) echo "the archive alone (BUILD_SHARED_LIBS=OFF)";;
                            *) echo "both";; esac)" ;;
  esac
done
if grep -q 'BR2_PACKAGE_ZYNCIPHER_STATIC' "$pkg/Config.in" "$pkg/zyncipher.mk"; then
  bad "a package option for the static archive (BR2_PACKAGE_ZYNCIPHER_STATIC) is left; BR2_*_LIBS decide"
fi
# BR2_STATIC_LIBS outside help text: a dependency (or a comment's).
if grep -v '^	  ' "$pkg/Config.in" | grep -q 'BR2_STATIC_LIBS'; then
  bad "Config.in depends on BR2_STATIC_LIBS; the package builds the archive alone there"
fi

# A local source tree (ZYNCIPHER_OVERRIDE_SRCDIR) is copied by rsync
# without what .gitignore names at the top of the tree (/build/, say).
excl=$(printf '%s\n' "include $pkg/zyncipher.mk" \
  '$(info $(ZYNCIPHER_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS))' 'all: ;' | make -s -f - all | tr -d "'\"")
for dir in $(sed -n 's|^\(/[^/]*\)/$|\1|p' "$src/.gitignore"); do
  case " $excl " in
    *" --exclude $dir "* | *" --exclude=$dir "*) ;;
    *) bad "ZYNCIPHER_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS ('$excl') does not exclude $dir" ;;
  esac
done

[ $fail -eq 0 ] && echo "Buildroot package OK: version $version, MIT"
exit $fail
