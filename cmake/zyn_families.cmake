# Sets ZYN_HAVE_AES and ZYN_HAVE_DES to 1 when tests/exports.txt lists the
# family's names, so that examples and tests that need a family are built
# only once the library exports it.
file(STRINGS ${PROJECT_SOURCE_DIR}/tests/exports.txt _zyn_exports)
set(ZYN_HAVE_AES 0)
set(ZYN_HAVE_DES 0)
if("AES128_Environ" IN_LIST _zyn_exports AND "rijndael_padEncrypt" IN_LIST _zyn_exports)
  set(ZYN_HAVE_AES 1)
endif()
if("DES_Environ" IN_LIST _zyn_exports AND "des_ncbc_encrypt" IN_LIST _zyn_exports)
  set(ZYN_HAVE_DES 1)
endif()
