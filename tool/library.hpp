// The library interfaces the tool uses, with the cipher families bound
// weakly: the tool then links and runs against a libzyncipher.so.0 that
// lacks a family (as during the bring-up of a port), and reports that
// family's ciphers as missing instead of failing to load.
#ifndef ZYNCIPHER_TOOL_LIBRARY_HPP
#define ZYNCIPHER_TOOL_LIBRARY_HPP

#include <zyncipher/cipher.h>
#include <zyncipher/des.h>
#include <zyncipher/rijndael.h>

#pragma weak AES128_Environ
#pragma weak AES128_ECB_Environ
#pragma weak AES192_Environ
#pragma weak AES256_Environ
#pragma weak rijndaelKeySched
#pragma weak rijndaelKeyEncToDec
#pragma weak rijndael_Encrypt
#pragma weak rijndael_Decrypt
#pragma weak rijndael_makeKey
#pragma weak rijndael_cipherInit
#pragma weak rijndael_blockEncrypt
#pragma weak rijndael_blockDecrypt
#pragma weak DES_Environ
#pragma weak DES3_Environ
#pragma weak des_set_key_unchecked
#pragma weak des_ecb_encrypt
#pragma weak des_ncbc_encrypt
#pragma weak des_ede3_cbc_encrypt

namespace tool {

// Whether the loaded library has every function of a family that the
// tool calls.
inline bool have_aes() {
  return AES128_Environ && AES128_ECB_Environ && AES192_Environ &&
         AES256_Environ && rijndaelKeySched && rijndaelKeyEncToDec &&
         rijndael_Encrypt && rijndael_Decrypt && rijndael_makeKey &&
         rijndael_cipherInit && rijndael_blockEncrypt && rijndael_blockDecrypt;
}
inline bool have_des() {
  return DES_Environ && DES3_Environ && des_set_key_unchecked &&
         des_ecb_encrypt && des_ncbc_encrypt && des_ede3_cbc_encrypt;
}

}  // namespace tool

#endif
