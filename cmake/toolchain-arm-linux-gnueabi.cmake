# SPDX-License-Identifier: MIT
# 32-bit ARM EABI, ARMv5TE, soft float: the oldest common core of the
# devices (no unaligned word access, no hardware divide).
#
# Defaults to Debian's arm-linux-gnueabi cross toolchain with qemu-user as
# the test emulator.  For a uClibc toolchain (a Buildroot SDK, say) set
#   -DZYNCIPHER_CROSS_PREFIX=/path/to/sdk/bin/arm-buildroot-linux-uclibcgnueabi-
#   -DZYNCIPHER_SYSROOT=/path/to/sdk/arm-buildroot-linux-uclibcgnueabi/sysroot
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ZYNCIPHER_CROSS_PREFIX "arm-linux-gnueabi-" CACHE STRING "Cross tool prefix")
set(ZYNCIPHER_SYSROOT "/usr/arm-linux-gnueabi" CACHE PATH
    "Target root for the compiler and for qemu -L")
set(ZYNCIPHER_QEMU "qemu-arm" CACHE STRING "User-mode emulator for tests")
set(ZYNCIPHER_QEMU_CPU "arm926" CACHE STRING "CPU the emulator models")

set(CMAKE_C_FLAGS_INIT "-march=armv5te -mfloat-abi=soft -marm")
set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -mfloat-abi=soft -marm")

include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
