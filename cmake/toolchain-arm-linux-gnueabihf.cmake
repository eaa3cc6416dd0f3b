# SPDX-License-Identifier: MIT
# 32-bit ARM EABI, ARMv7-A, hard-float ABI (Cortex-A7/A9 class devices):
# Debian's arm-linux-gnueabihf cross toolchain with qemu-user as the test
# emulator.  The code is built in ARM state (-marm), as the ARMv5TE build
# is: the table lookups of the ciphers use shifted register offsets, which
# Thumb-2 addressing does not have.
#
# For a vendor or Buildroot SDK set
#   -DZYNCIPHER_CROSS_PREFIX=/path/to/sdk/bin/arm-buildroot-linux-gnueabihf-
#   -DZYNCIPHER_SYSROOT=/path/to/sdk/arm-buildroot-linux-gnueabihf/sysroot
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ZYNCIPHER_CROSS_PREFIX "arm-linux-gnueabihf-" CACHE STRING "Cross tool prefix")
set(ZYNCIPHER_SYSROOT "/usr/arm-linux-gnueabihf" CACHE PATH
    "Target root for the compiler and for qemu -L")
set(ZYNCIPHER_QEMU "qemu-arm" CACHE STRING "User-mode emulator for tests")
set(ZYNCIPHER_QEMU_CPU "cortex-a9" CACHE STRING "CPU the emulator models")

set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -marm")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -marm")

include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
