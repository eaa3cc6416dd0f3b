# SPDX-License-Identifier: MIT
# 32-bit big-endian MIPS (o32): checks that nothing depends on the host's
# byte order.  Debian's mips-linux-gnu cross toolchain, qemu-user for tests.
set(CMAKE_SYSTEM_PROCESSOR mips)

set(ZYNCIPHER_CROSS_PREFIX "mips-linux-gnu-" CACHE STRING "Cross tool prefix")
set(ZYNCIPHER_ARCH_FLAGS "" CACHE STRING
    "Target flags for the C and C++ compilers (empty: the compiler's own defaults)")
set(ZYNCIPHER_QEMU "qemu-mips" CACHE STRING "User-mode emulator for tests")

include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
