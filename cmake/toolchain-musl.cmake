# SPDX-License-Identifier: MIT
# The library and the C programs against musl (Debian's musl-tools) on the
# build machine: the nearest stand-in for the devices' uClibc here, so that
# nothing of glibc creeps into the library.  The library is C++ without the
# C++ standard library, so g++ compiles it against musl's headers through
# musl-gcc's specs file; everything is linked with musl-gcc.  The tests, the
# tool and the benchmark need libstdc++ and are left out of this build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CMAKE_HOST_SYSTEM_PROCESSOR})

# musl-gcc is a wrapper that runs gcc with musl's specs file: the file it
# names is the one g++ is given.
find_program(ZYNCIPHER_MUSL_GCC NAMES musl-gcc DOC "musl's gcc wrapper (musl-tools)")
if(NOT DEFINED ZYNCIPHER_MUSL_SPECS AND ZYNCIPHER_MUSL_GCC)
  file(STRINGS "${ZYNCIPHER_MUSL_GCC}" _zyn_specs REGEX "-specs")
  string(REGEX MATCH "[^\"' ]*musl-gcc\\.specs" _zyn_specs "${_zyn_specs}")
  if(_zyn_specs)
    set(ZYNCIPHER_MUSL_SPECS "${_zyn_specs}" CACHE FILEPATH "musl-gcc's specs file")
  endif()
endif()
if(NOT ZYNCIPHER_MUSL_GCC OR NOT EXISTS "${ZYNCIPHER_MUSL_SPECS}")
  message(FATAL_ERROR "musl-gcc or its specs file not found: install musl "
                      "(Debian: musl-tools), or set ZYNCIPHER_MUSL_GCC and "
                      "ZYNCIPHER_MUSL_SPECS")
endif()
set(CMAKE_C_COMPILER ${ZYNCIPHER_MUSL_GCC})
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_CXX_FLAGS_INIT "-specs=${ZYNCIPHER_MUSL_SPECS}")
# The checks CMake compiles (try_compile) read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZYNCIPHER_MUSL_GCC ZYNCIPHER_MUSL_SPECS)
# A C++ test program would need a libstdc++ built for musl; compile checks
# stop at static archives.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
