# SPDX-License-Identifier: MIT
# The library and the C programs against musl (Debian's musl-tools) on the
# build machine: the nearest stand-in for the devices' uClibc here, so that
# nothing of glibc creeps into the library.  The library is C++ without the
# C++ standard library, so g++ compiles it against musl's headers through
# musl-gcc's specs file; everything is linked with musl-gcc.  The tests, the
# tool and the benchmark need libstdc++ and are left out of this build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CMAKE_HOST_SYSTEM_PROCESSOR})

set(ZYNCIPHER_MUSL_SPECS "/usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-musl/musl-gcc.specs"
    CACHE FILEPATH "musl-gcc's specs file")
set(CMAKE_C_COMPILER musl-gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_CXX_FLAGS_INIT "-specs=${ZYNCIPHER_MUSL_SPECS}")
# A C++ test program would need a libstdc++ built for musl; compile checks
# stop at static archives.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
