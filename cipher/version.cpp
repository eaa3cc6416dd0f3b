// SPDX-License-Identifier: MIT
// zyncipher_version: the version of the library, project(VERSION) of the
// top-level CMakeLists.txt, which defines ZYNCIPHER_VERSION for this file.
#include <zyncipher/cipher.h>

#ifndef ZYNCIPHER_VERSION
#error "ZYNCIPHER_VERSION (the project version, \"MAJOR.MINOR.PATCH\") is not defined"
#endif

// see cipher.h
extern "C" const char *zyncipher_version(void) { return ZYNCIPHER_VERSION; }
