#!/bin/sh
# SPDX-License-Identifier: MIT
# Cuts the release tarball zyncipher-VERSION.tar.gz from the committed tree
# and writes its SHA-256, with the licence's, into the Buildroot package's
# zyncipher.hash.  The tarball depends only on the files' contents: sorted
# names, fixed times and owners, and the Buildroot tree of packaging/ left
# out (.gitattributes), so committing the new hash does not change it.
# Usage: scripts/release-tarball.sh [OUTDIR]   (default: dist)
set -eu
cd "$(dirname "$0")/.."
out=${1:-dist}
version=$(sed -n 's/^project(zyncipher VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no project(VERSION) in CMakeLists.txt" >&2; exit 1; }
name=zyncipher-$version
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
git archive --format=tar --prefix="$name/" HEAD | tar -x -C "$tmp"
tar -C "$tmp" --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner \
    --mode=u+rw,go+r,go-w -cf - "$name" | gzip -n -9 > "$out/$name.tar.gz"
hash=packaging/buildroot/package/zyncipher/zyncipher.hash
{
  echo "# Locally computed by scripts/release-tarball.sh"
  echo "sha256  $(sha256sum "$out/$name.tar.gz" | cut -d' ' -f1)  $name.tar.gz"
  echo "sha256  $(sha256sum LICENSE | cut -d' ' -f1)  LICENSE"
} > "$hash"
echo "$out/$name.tar.gz"
cat "$hash"
