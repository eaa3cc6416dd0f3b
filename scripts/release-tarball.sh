#!/bin/sh
# SPDX-License-Identifier: MIT
# Cuts the release tarball zyncipher-VERSION.tar.gz from the committed tree
# and writes its SHA-256, with the licence's, into the Buildroot package's
# zyncipher.hash.  The tarball depends only on the files' contents: sorted
# names, fixed times and owners, and the Buildroot tree of packaging/ left
# out (.gitattributes), so committing the new hash does not change it.
# Usage: scripts/release-tarball.sh [OUTDIR]   (default: dist)
#        scripts/release-tarball.sh --hash REF
# --hash prints the SHA-256 of the tarball that REF (a release tag) gives,
# writing nothing: tests/check_packaging.sh compares it with the hash file.
set -eu
cd "$(dirname "$0")/.."
ref=HEAD
only_hash=0
if [ "${1:-}" = "--hash" ]; then
  [ $# -eq 2 ] || { echo "usage: $0 --hash REF" >&2; exit 2; }
  ref=$2
  only_hash=1
fi
version=$(git show "$ref:CMakeLists.txt" |
          sed -n 's/^project(zyncipher VERSION \([0-9.]*\).*/\1/p')
[ -n "$version" ] || { echo "no project(VERSION) in $ref:CMakeLists.txt" >&2; exit 1; }
name=zyncipher-$version
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir "$tmp/tree"
git archive --format=tar --prefix="$name/" "$ref" | tar -x -C "$tmp/tree"
tar -C "$tmp/tree" --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner \
    --mode=u+rw,go+r,go-w -cf - "$name" | gzip -n -9 > "$tmp/$name.tar.gz"
if [ "$only_hash" = 1 ]; then
  sha256sum "$tmp/$name.tar.gz" | cut -d' ' -f1
  exit 0
fi
out=${1:-dist}
mkdir -p "$out"
mv "$tmp/$name.tar.gz" "$out/$name.tar.gz"
hash=packaging/buildroot/package/zyncipher/zyncipher.hash
{
  echo "# Locally computed by scripts/release-tarball.sh"
  echo "sha256  $(sha256sum "$out/$name.tar.gz" | cut -d' ' -f1)  $name.tar.gz"
  echo "sha256  $(sha256sum LICENSE | cut -d' ' -f1)  LICENSE"
} > "$hash"
echo "$out/$name.tar.gz"
cat "$hash"
