#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs, on Debian 12, everything the build and the full test suite need:
# compilers, the ARMv5TE, ARMv7-A (hard float) and big-endian MIPS cross
# toolchains with qemu-user, musl-tools, GoogleTest sources, the NIST CAVP
# vectors, the checking tools (clang with libFuzzer, Nettle for the
# differential tests, valgrind), and mbed TLS and Botan as benchmark peers.
# Run it as root, or as a user who may use sudo: it asks for sudo itself.
# `install-deps.sh --print` only prints the package names.
set -eu
packages="cmake ninja-build gcc g++ make pkg-config python3 binutils
  googletest
  gcc-arm-linux-gnueabi g++-arm-linux-gnueabi
  gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf
  gcc-mips-linux-gnu g++-mips-linux-gnu
  qemu-user musl-tools
  python3-cryptography-vectors
  clang libclang-rt-14-dev nettle-dev valgrind
  libbotan-2-dev libmbedtls-dev"
if [ "${1:-}" = "--print" ]; then
  echo $packages
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
# shellcheck disable=SC2086
$SUDO apt-get install -y --no-install-recommends $packages
