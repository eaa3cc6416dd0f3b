# SPDX-License-Identifier: MIT
# The part every cross toolchain file of the project shares, included at
# its end: compilers from ZYNCIPHER_CROSS_PREFIX, qemu-user as the test
# emulator (ZYNCIPHER_QEMU, with -cpu ZYNCIPHER_QEMU_CPU when set, and the
# target root ZYNCIPHER_SYSROOT), and the search for libraries, headers and
# packages inside the target root.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${ZYNCIPHER_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${ZYNCIPHER_CROSS_PREFIX}g++)

if(ZYNCIPHER_QEMU_CPU)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${ZYNCIPHER_QEMU};-cpu;${ZYNCIPHER_QEMU_CPU};-L;${ZYNCIPHER_SYSROOT})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZYNCIPHER_QEMU};-L;${ZYNCIPHER_SYSROOT})
endif()

# Further roots (a staging prefix, say) can be given with
# -DCMAKE_FIND_ROOT_PATH=...; the sysroot is searched after them.
list(APPEND CMAKE_FIND_ROOT_PATH ${ZYNCIPHER_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
