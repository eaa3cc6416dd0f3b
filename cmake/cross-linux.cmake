# SPDX-License-Identifier: MIT
# The part every cross toolchain file of the project shares, included at
# its end: compilers from ZYNCIPHER_CROSS_PREFIX, qemu-user as the test
# emulator (ZYNCIPHER_QEMU, with -cpu ZYNCIPHER_QEMU_CPU when set, the
# target root ZYNCIPHER_SYSROOT and the guest's library path
# ZYNCIPHER_QEMU_LIBRARY_PATH), and the search for libraries, headers and
# packages inside the target root.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${ZYNCIPHER_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${ZYNCIPHER_CROSS_PREFIX}g++)

# qemu -L looks for the guest's files in the target root first and falls
# back to the host's.  The target loader of a Debian cross toolchain
# searches the multiarch directories (/lib/arm-linux-gnueabi, ...) before
# /lib; the root has none, so on a host with the target's C library
# installed through multiarch (libc6:armel, libc6:armhf) the loader of the
# root would take the host's libc, another build, and programs that start
# threads or processes crash.  LD_LIBRARY_PATH in the guest puts the root's
# library directory first (libc, libm, libgcc_s, libstdc++).  Only that
# directory: it is searched before RUNPATH, and a staging root's usr/lib
# may hold an installed libzyncipher that would then replace the build's.
set(ZYNCIPHER_QEMU_LIBRARY_PATH "${ZYNCIPHER_SYSROOT}/lib" CACHE STRING
    "LD_LIBRARY_PATH of programs run under the emulator: the target root's C and C++ runtime (':'-separated)")

set(CMAKE_CROSSCOMPILING_EMULATOR ${ZYNCIPHER_QEMU})
if(ZYNCIPHER_QEMU_CPU)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${ZYNCIPHER_QEMU_CPU})
endif()
list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L ${ZYNCIPHER_SYSROOT}
     -E LD_LIBRARY_PATH=${ZYNCIPHER_QEMU_LIBRARY_PATH})

# Further roots (a staging prefix, say) can be given with
# -DCMAKE_FIND_ROOT_PATH=...; the sysroot is searched after them.
list(APPEND CMAKE_FIND_ROOT_PATH ${ZYNCIPHER_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
