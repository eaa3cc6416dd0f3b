# SPDX-License-Identifier: MIT
# 32-bit ARM EABI, ARMv7-A, hard-float ABI (Cortex-A7/A9 class devices):
# Debian's arm-linux-gnueabihf cross toolchain with qemu-user as the test
# emulator.  The code is built in ARM state (-marm), as the ARMv5TE build
# is: the table lookups of the ciphers use shifted register offsets, which
# Thumb-2 addressing has only as left shifts of up to 3.  Thumb-2 (-mthumb
# in ZYNCIPHER_ARCH_FLAGS, the preset armv7-thumb) gives smaller code; the
# assembly loops stay in ARM state and are called through interworking.
#
# For a vendor or Buildroot SDK set
#   -DZYNCIPHER_CROSS_PREFIX=/path/to/sdk/bin/arm-buildroot-linux-gnueabihf-
#   -DZYNCIPHER_SYSROOT=/path/to/sdk/arm-buildroot-linux-gnueabihf/sysroot
# and, to build for the core the SDK's compiler targets by default (its own
# -mcpu, FPU and instruction set), -DZYNCIPHER_ARCH_FLAGS= (empty).
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ZYNCIPHER_CROSS_PREFIX "arm-linux-gnueabihf-" CACHE STRING "Cross tool prefix")
set(ZYNCIPHER_ARCH_FLAGS "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -marm" CACHE STRING
    "Target flags for the C and C++ compilers (empty: the compiler's own defaults)")
set(ZYNCIPHER_QEMU "qemu-arm" CACHE STRING "User-mode emulator for tests")
set(ZYNCIPHER_QEMU_CPU "cortex-a9" CACHE STRING "CPU the emulator models")

include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
