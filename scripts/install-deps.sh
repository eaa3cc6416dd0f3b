#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs, on Debian 12, everything the build and the full test suite need:
# compilers, the ARMv5TE, ARMv7-A (hard float) and big-endian MIPS cross
# toolchains with qemu-user, musl-tools, GoogleTest sources, the NIST CAVP
# vectors, the checking tools (clang with libFuzzer, Nettle for the
# differential tests, valgrind, the Unicorn emulator with pyelftools for
# the traces of the ARM code), and mbed TLS and Botan as benchmark peers.
# Run it as root, or as a user who may use sudo: it asks for sudo itself.
# A lock held by another apt or dpkg (unattended-upgrades on a machine just
# booted) is waited for, up to ZYN_APT_LOCK_TIMEOUT seconds (600).
# `install-deps.sh --print` only prints the package names.
set -eu
packages="cmake ninja-build gcc g++ make pkg-config python3 binutils
  googletest
  gcc-arm-linux-gnueabi g++-arm-linux-gnueabi
  gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf
  gcc-mips-linux-gnu g++-mips-linux-gnu
  qemu-user musl-tools
  python3-cryptography-vectors python3-unicorn python3-pyelftools
  clang libclang-rt-14-dev nettle-dev valgrind
  libbotan-2-dev libmbedtls-dev"
if [ "${1:-}" = "--print" ]; then
  echo $packages
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
timeout=${ZYN_APT_LOCK_TIMEOUT:-600}

# apt-get as root, in the C locale (its messages are matched below), with
# DPkg::Lock::Timeout: waits for the dpkg locks that install takes.
apt_get() {
  $SUDO env DEBIAN_FRONTEND=noninteractive LC_ALL=C \
    apt-get -o DPkg::Lock::Timeout="$timeout" "$@"
}

# apt-get update takes only the lock of the package lists, which apt 2.6
# does not wait for ("Could not get lock"): retried every 5 s while that is
# what stops it, up to the timeout.
apt_update() {
  tmp=$(mktemp -d)
  start=$(date +%s)
  while :; do
    { rc=0; apt_get update 2>&1 || rc=$?; echo "$rc" > "$tmp/status"; } |
      tee "$tmp/log"
    status=$(cat "$tmp/status")
    [ "$status" -eq 0 ] && break
    grep -q "Could not get lock" "$tmp/log" || break
    if [ $(( $(date +%s) - start )) -ge "$timeout" ]; then
      echo "install-deps.sh: apt's lock still held after $timeout s" >&2
      break
    fi
    echo "install-deps.sh: waiting for apt's lock"
    sleep 5
  done
  rm -rf "$tmp"
  return "$status"
}

apt_update
# shellcheck disable=SC2086
apt_get install -y --no-install-recommends $packages
