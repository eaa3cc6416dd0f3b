# SPDX-License-Identifier: MIT
# 32-bit ARM EABI, ARMv5TE, soft float: the oldest common core of the
# devices (no unaligned word access, no hardware divide).
#
# Defaults to Debian's arm-linux-gnueabi cross toolchain with qemu-user as
# the test emulator.  For a uClibc toolchain (a Buildroot SDK, say) set
#   -DZYNCIPHER_CROSS_PREFIX=/path/to/sdk/bin/arm-buildroot-linux-uclibcgnueabi-
#   -DZYNCIPHER_SYSROOT=/path/to/sdk/arm-buildroot-linux-uclibcgnueabi/sysroot
# and, to build for the core the SDK's compiler targets by default (its own
# -mcpu and float ABI), -DZYNCIPHER_ARCH_FLAGS= (empty).
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ZYNCIPHER_CROSS_PREFIX "arm-linux-gnueabi-" CACHE STRING "Cross tool prefix")
set(ZYNCIPHER_ARCH_FLAGS "-march=armv5te -mfloat-abi=soft -marm" CACHE STRING
    "Target flags for the C and C++ compilers (empty: the compiler's own defaults)")
set(ZYNCIPHER_QEMU "qemu-arm" CACHE STRING "User-mode emulator for tests")
set(ZYNCIPHER_QEMU_CPU "arm926" CACHE STRING "CPU the emulator models")

include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
