# SPDX-License-Identifier: MIT
# 32-bit big-endian MIPS (o32): checks that nothing depends on the host's
# byte order.  Debian's mips-linux-gnu cross toolchain, qemu-user for tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)

set(ZYNCIPHER_CROSS_PREFIX "mips-linux-gnu-" CACHE STRING "Cross tool prefix")
set(ZYNCIPHER_SYSROOT "/usr/mips-linux-gnu" CACHE PATH
    "Target root for the compiler and for qemu -L")
set(ZYNCIPHER_QEMU "qemu-mips" CACHE STRING "User-mode emulator for tests")

set(CMAKE_C_COMPILER ${ZYNCIPHER_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${ZYNCIPHER_CROSS_PREFIX}g++)

set(CMAKE_CROSSCOMPILING_EMULATOR ${ZYNCIPHER_QEMU};-L;${ZYNCIPHER_SYSROOT})

# Further roots (a staging prefix, say) can be given with
# -DCMAKE_FIND_ROOT_PATH=...; the sysroot is searched after them.
list(APPEND CMAKE_FIND_ROOT_PATH ${ZYNCIPHER_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
