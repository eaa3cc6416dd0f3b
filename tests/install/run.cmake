# SPDX-License-Identifier: MIT
# Install test: installs the build into a scratch prefix, checks the
# files, then builds the consumer outside the tree both ways (pkg-config,
# find_package) with the build's compiler and runs it (under the
# emulator for cross builds).
# cmake -DBUILD_DIR= -DSOURCE_DIR= -DWORK_DIR= -DC_COMPILER= -DC_FLAGS=
#       -DTOOLCHAIN= -DEMULATOR=a|b|c -DGENERATOR= -DPKG_CONFIG=
#       -DSHARED= -DSTATIC= -DDEBIAN_ROOT= -DVERSION= -P run.cmake
# SHARED: the shared library is installed (else none may be); STATIC: the
# archive is (else it may not be).  BUILD_OPTIONS=a|b|c instead of
# BUILD_DIR: configure SOURCE_DIR with those options and build it first
# (natively).  DEBIAN_ROOT (cross builds on the Debian cross compiler's own
# target root): also the SDK way, into a sysroot made of that root.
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
#    LD_LIBRARY_PATH (under the emulator the guest's names only the target
#    root's runtime); without a shared library it has the archive in it.
if(EXISTS ${prefix}/bin/zyncipher)
  run("installed zyncipher" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
      ${emulator} ${prefix}/bin/zyncipher selftest)
endif()

# 4. Cross builds, the SDK way: installed with DESTDIR into a sysroot (its
#    C library that of DEBIAN_ROOT, reached through links; its /usr ours),
#    then an outside program built against it, with pkg-config and with
#    the toolchain file given that sysroot and no target flags (an SDK
#    compiler's own), and run with the sysroot as the device's root
#    (qemu -L), where the library is found in /usr/lib.
if(DEBIAN_ROOT)
  set(sysroot ${WORK_DIR}/sysroot)
  get_filename_component(root_parent ${sysroot}${DEBIAN_ROOT} DIRECTORY)
  file(MAKE_DIRECTORY ${root_parent})
  file(CREATE_LINK ${DEBIAN_ROOT} ${sysroot}${DEBIAN_ROOT} SYMBOLIC)
  file(CREATE_LINK ${DEBIAN_ROOT}/lib ${sysroot}/lib SYMBOLIC)
  run("DESTDIR=sysroot cmake --install" ${CMAKE_COMMAND} -E env DESTDIR=${sysroot}
      ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr)
  set(device)
  set(next_is_root FALSE)
  foreach(word IN LISTS emulator)
    if(next_is_root)
      set(word ${sysroot})
    endif()
    set(next_is_root FALSE)
    if(word STREQUAL "-L")
      set(next_is_root TRUE)
    endif()
    list(APPEND device ${word})
  endforeach()

  run("pkg-config in the sysroot" ${CMAKE_COMMAND} -E env
      PKG_CONFIG_LIBDIR=${sysroot}/usr/lib/pkgconfig PKG_CONFIG_PATH=
      PKG_CONFIG_SYSROOT_DIR=${sysroot} ${PKG_CONFIG} --cflags --libs zyncipher)
  string(FIND "${run_out}" "-I${sysroot}/usr/include" at_include)
  string(FIND "${run_out}" "-L${sysroot}/usr/lib" at_lib)
  if(at_include LESS 0 OR at_lib LESS 0)
    message(FATAL_ERROR "pkg-config's flags are not in the sysroot: ${run_out}")
  endif()
  separate_arguments(pc_flags UNIX_COMMAND "${run_out}")
  run("cc --sysroot with pkg-config flags" ${C_COMPILER} --sysroot=${sysroot}
      ${c_flags} -std=c99 -pedantic-errors -Wall -Wextra -Werror
      ${SOURCE_DIR}/tests/install/consumer.c ${pc_flags} -o ${WORK_DIR}/consumer_sdk_pc)
  run("consumer (sysroot, pkg-config)" ${device} ${WORK_DIR}/consumer_sdk_pc)

  run("configure with the toolchain file and the sysroot" ${CMAKE_COMMAND}
      -G ${GENERATOR} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
      -DZYNCIPHER_SYSROOT=${sysroot} -DZYNCIPHER_ARCH_FLAGS=
      -DEXPECT_TYPE=${expect_type} -DEXPECT_STATIC=${STATIC}
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
      -S ${SOURCE_DIR}/tests/install -B ${WORK_DIR}/build-sdk)
  run("build with the sysroot" ${CMAKE_COMMAND} --build ${WORK_DIR}/build-sdk)
  # The sysroot reached the compiler, and no target flag of the toolchain
  # file overrides the compiler's own.
  file(READ ${WORK_DIR}/build-sdk/compile_commands.json commands)
  string(FIND "${commands}" "--sysroot=${sysroot} " at_sysroot)
  string(REGEX MATCH "-march=|-mcpu=|-mfloat-abi=|-marm|-mthumb" target_flag "${commands}")
  if(at_sysroot LESS 0 OR target_flag)
    message(FATAL_ERROR "the toolchain file with ZYNCIPHER_SYSROOT=${sysroot} and "
                        "ZYNCIPHER_ARCH_FLAGS empty compiles this way:\n${commands}")
  endif()
  run("consumer (sysroot, find_package)" ${device} ${WORK_DIR}/build-sdk/consumer)
  if(STATIC)
    run("consumer (sysroot, find_package, static)" ${device}
        ${WORK_DIR}/build-sdk/consumer_static)
  endif()
endif()
