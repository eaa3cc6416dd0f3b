# SPDX-License-Identifier: MIT
# The part every cross toolchain file of the project shares, included at
# its end: compilers from ZYNCIPHER_CROSS_PREFIX with the target flags
# ZYNCIPHER_ARCH_FLAGS, the target root ZYNCIPHER_SYSROOT (asked of the
# compiler; the compilers' sysroot, qemu's -L), qemu-user as the test
# emulator (ZYNCIPHER_QEMU, with -cpu ZYNCIPHER_QEMU_CPU when set, and the
# guest's library path ZYNCIPHER_QEMU_LIBRARY_PATH), and the search for
# libraries, headers and packages inside the target root.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${ZYNCIPHER_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${ZYNCIPHER_CROSS_PREFIX}g++)

# The target flags open CMAKE_C_FLAGS and CMAKE_CXX_FLAGS, right after the
# environment's CFLAGS and CXXFLAGS (which an SDK's environment script may
# set), so they would override or contradict an SDK's own -mcpu or float
# ABI: set them empty there, and the compiler's defaults and the SDK's
# flags stand.
set(CMAKE_C_FLAGS_INIT "${ZYNCIPHER_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ZYNCIPHER_ARCH_FLAGS}")

# The root the C compiler uses by itself, asked of it once per build tree:
# a compiler built with a sysroot (an SDK's) names it with -print-sysroot,
# ZYNCIPHER_COMPILER_SYSROOT.  One without (Debian's cross compilers print
# "/") keeps the target's files in a directory of its own, found as the
# one above the C library it links (-print-file-name=libc.so.6, .so.0 for
# uClibc, libc.so): ZYNCIPHER_DEFAULT_SYSROOT, /usr/<triplet> on Debian.
if(NOT DEFINED ZYNCIPHER_DEFAULT_SYSROOT)
  separate_arguments(_zyn_flags UNIX_COMMAND "${ZYNCIPHER_ARCH_FLAGS}")
  set(_zyn_compiler_root "")
  set(_zyn_found_root "")
  execute_process(COMMAND ${CMAKE_C_COMPILER} ${_zyn_flags} -print-sysroot
                  OUTPUT_VARIABLE _zyn_out OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _zyn_rc ERROR_QUIET)
  if(_zyn_rc EQUAL 0 AND IS_DIRECTORY "${_zyn_out}" AND NOT _zyn_out STREQUAL "/")
    get_filename_component(_zyn_compiler_root "${_zyn_out}" REALPATH)
  elseif(_zyn_rc EQUAL 0)
    foreach(_zyn_libc libc.so.6 libc.so.0 libc.so)
      execute_process(COMMAND ${CMAKE_C_COMPILER} ${_zyn_flags} -print-file-name=${_zyn_libc}
                      OUTPUT_VARIABLE _zyn_out OUTPUT_STRIP_TRAILING_WHITESPACE
                      ERROR_QUIET)
      # A name the compiler does not find comes back unchanged.
      if(IS_ABSOLUTE "${_zyn_out}" AND EXISTS "${_zyn_out}")
        get_filename_component(_zyn_out "${_zyn_out}" DIRECTORY)
        get_filename_component(_zyn_out "${_zyn_out}/.." REALPATH)
        if(_zyn_out MATCHES "/usr$")
          get_filename_component(_zyn_out "${_zyn_out}" DIRECTORY)
        endif()
        set(_zyn_found_root "${_zyn_out}")
        break()
      endif()
    endforeach()
  endif()
  if(_zyn_compiler_root OR _zyn_found_root)
    set(ZYNCIPHER_COMPILER_SYSROOT "${_zyn_compiler_root}" CACHE INTERNAL
        "The C compiler's own sysroot (-print-sysroot)")
    set(ZYNCIPHER_DEFAULT_SYSROOT "${_zyn_found_root}" CACHE INTERNAL
        "Target root of a C compiler without a sysroot: the directory above its C library")
  endif()
endif()

# The target root: -DZYNCIPHER_SYSROOT=..., or -DCMAKE_SYSROOT=... alone,
# else the compiler's own.  Any other root than ZYNCIPHER_DEFAULT_SYSROOT
# goes to the compilers as CMAKE_SYSROOT (--sysroot), as an SDK's sysroot
# must.  That one does not: Debian's cross compilers find it by themselves
# and cannot link with --sysroot=/usr/<triplet>, whose libc.so names
# /usr/<triplet>/lib/libc.so.6, which the linker would then look for
# inside the sysroot.
if(CMAKE_SYSROOT)
  set(_zyn_sysroot "${CMAKE_SYSROOT}")
elseif(ZYNCIPHER_COMPILER_SYSROOT)
  set(_zyn_sysroot "${ZYNCIPHER_COMPILER_SYSROOT}")
else()
  set(_zyn_sysroot "${ZYNCIPHER_DEFAULT_SYSROOT}")
endif()
set(ZYNCIPHER_SYSROOT "${_zyn_sysroot}" CACHE PATH
    "Target root: the compilers' --sysroot (unless it is the root the compiler finds by itself) and qemu -L")
if(NOT ZYNCIPHER_SYSROOT)
  message(FATAL_ERROR "The target root of ${CMAKE_C_COMPILER} was not found (neither "
                      "-print-sysroot nor the C library it links): install the cross "
                      "toolchain, or set ZYNCIPHER_SYSROOT")
endif()
if(NOT ZYNCIPHER_SYSROOT STREQUAL ZYNCIPHER_DEFAULT_SYSROOT)
  set(CMAKE_SYSROOT "${ZYNCIPHER_SYSROOT}")
endif()
# The checks CMake and the project compile (try_compile) read this file
# again: the same compilers, flags and roots there.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
     ZYNCIPHER_CROSS_PREFIX ZYNCIPHER_ARCH_FLAGS ZYNCIPHER_SYSROOT
     ZYNCIPHER_COMPILER_SYSROOT ZYNCIPHER_DEFAULT_SYSROOT)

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
