# SPDX-License-Identifier: MIT
# Install test: installs the build into a scratch prefix, checks the
# files, then builds the consumer outside the tree both ways (pkg-config,
# find_package) with the build's compiler and runs it (under the
# emulator for cross builds).
# cmake -DBUILD_DIR= -DSOURCE_DIR= -DWORK_DIR= -DC_COMPILER= -DC_FLAGS=
#       -DTOOLCHAIN= -DEMULATOR=a|b|c -DGENERATOR= -DPKG_CONFIG=
#       -DSHARED= -DSTATIC= -DVERSION= -P run.cmake
# SHARED: the shared library is installed (else none may be); STATIC: the
# archive is (else it may not be).  BUILD_OPTIONS=a|b|c instead of
# BUILD_DIR: configure SOURCE_DIR with those options and build it first
# (natively).
string(REPLACE "|" ";" emulator "${EMULATOR}")
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${what}: ok ${out}")
  set(run_out "${out}" PARENT_SCOPE)
endfunction()

if(BUILD_OPTIONS)
  string(REPLACE "|" ";" options "${BUILD_OPTIONS}")
  set(BUILD_DIR ${WORK_DIR}/tree)
  run("configure the tree" ${CMAKE_COMMAND} -G ${GENERATOR} -S ${SOURCE_DIR}
      -B ${BUILD_DIR} ${options})
  run("build the tree" ${CMAKE_COMMAND} --build ${BUILD_DIR})
endif()

run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(lib ${prefix}/lib)
set(want ${lib}/pkgconfig/zyncipher.pc
    ${lib}/cmake/zyncipher/zyncipherConfig.cmake
    ${lib}/cmake/zyncipher/zyncipherConfigVersion.cmake
    ${prefix}/include/zyncipher/cipher.h ${prefix}/include/zyncipher/rijndael.h
    ${prefix}/include/zyncipher/des.h)
if(SHARED)
  list(APPEND want ${lib}/libzyncipher.so.${VERSION})
endif()
if(STATIC)
  list(APPEND want ${lib}/libzyncipher.a)
endif()
foreach(f ${want})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(GLOB shared_objects ${lib}/libzyncipher.so*)
if(SHARED)
  file(READ_SYMLINK ${lib}/libzyncipher.so.0 soname_target)
  file(READ_SYMLINK ${lib}/libzyncipher.so dev_target)
  if(NOT soname_target STREQUAL "libzyncipher.so.${VERSION}" OR
     NOT dev_target STREQUAL "libzyncipher.so.0")
    message(FATAL_ERROR "links: libzyncipher.so.0 -> ${soname_target}, "
                        "libzyncipher.so -> ${dev_target}")
  endif()
elseif(shared_objects)
  message(FATAL_ERROR "installed, but the build has no shared library: ${shared_objects}")
endif()
if(NOT STATIC AND EXISTS ${lib}/libzyncipher.a)
  message(FATAL_ERROR "installed, but the build has no archive: ${lib}/libzyncipher.a")
endif()
if(SHARED)
  set(expect_type SHARED_LIBRARY)
else()
  set(expect_type STATIC_LIBRARY)
endif()

# 1. pkg-config, as a Makefile would use it.
run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${lib}/pkgconfig
    PKG_CONFIG_PATH= PKG_CONFIG_SYSROOT_DIR= ${PKG_CONFIG} --cflags --libs zyncipher)
separate_arguments(pc_flags UNIX_COMMAND "${run_out}")
run("cc with pkg-config flags" ${C_COMPILER} ${c_flags} -std=c99 -pedantic-errors
    -Wall -Wextra -Werror ${SOURCE_DIR}/tests/install/consumer.c ${pc_flags}
    -Wl,-rpath,${lib} -o ${WORK_DIR}/consumer_pc)
run("consumer (pkg-config)" ${emulator} ${WORK_DIR}/consumer_pc)

# 2. find_package(zyncipher) from an outside CMake project.
set(tc)
if(TOOLCHAIN)
  set(tc -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run("configure with find_package" ${CMAKE_COMMAND} -G ${GENERATOR} ${tc}
    -S ${SOURCE_DIR}/tests/install -B ${WORK_DIR}/build
    -Dzyncipher_DIR=${lib}/cmake/zyncipher -DEXPECT_TYPE=${expect_type}
    -DEXPECT_STATIC=${STATIC} -DCMAKE_BUILD_RPATH=${lib})
run("build with find_package" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run("consumer (find_package)" ${emulator} ${WORK_DIR}/build/consumer)
if(STATIC)
  run("consumer (find_package, static)" ${emulator} ${WORK_DIR}/build/consumer_static)
endif()

# 3. The installed command finds the library beside it (RUNPATH), with no
#    LD_LIBRARY_PATH; without a shared library it has the archive in it.
if(EXISTS ${prefix}/bin/zyncipher)
  run("installed zyncipher" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
      ${emulator} ${prefix}/bin/zyncipher selftest)
endif()
