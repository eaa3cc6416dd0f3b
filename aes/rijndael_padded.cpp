// SPDX-License-Identifier: MIT
// Padded Rijndael ECB and CBC over byte strings: PKCS #7 block padding of
// 1..16 bytes (RFC 5652 6.3) on top of SP 800-38A ECB/CBC.  Lengths count
// bytes; every CBC call starts from the cipher instance's IV.  The whole
// blocks go through the shared mode loops, the padded block after them.
#include <limits.h>
#include <string.h>

#include <zyncipher/rijndael.h>

#include "aes/engine_select.hpp"
#include "cipher/padding.hpp"
#include "cipher/wipe.hpp"

using namespace zyncipher::aes;

// see rijndael.h
extern "C" int rijndael_padEncrypt(const rijndael_cipherState *cipher,
                                   const rijndael_keyState *key,
                                   const uint8_t *input, int inputBytes,
                                   uint8_t *output) {
  if (cipher == nullptr || key == nullptr) return RIJNDAEL_ERR_STATE;
  if (key->direction == RIJNDAEL_KEY_DECRYPT) return RIJNDAEL_ERR_STATE;
  if (input == nullptr || inputBytes <= 0) return 0;
  // The result, 16 * (inputBytes / 16 + 1), must be an int.
  if (inputBytes > INT_MAX - 16) return RIJNDAEL_ERR_DATA;
  const int b = inputBytes / 16;
  const int r = inputBytes - 16 * b;
  const int p = 16 - r;
  const int mode = cipher->mode;
  if (mode != RIJNDAEL_MODE_ECB && mode != RIJNDAEL_MODE_CBC) {
    return RIJNDAEL_ERR_STATE;
  }
  const bool cbc = mode == RIJNDAEL_MODE_CBC;
  const size_t whole = 16 * static_cast<size_t>(b);
  encrypt_run(key->roundKeys, key->rounds, cbc ? cipher->iv : nullptr, input,
              static_cast<size_t>(b), output);
  // Last block: the r remaining bytes and p bytes of value p, chained from
  // the last ciphertext block written (or the IV).  In place, input and
  // output share this block, read here before it is written.
  alignas(4) uint8_t last[16];
  memcpy(last, input + whole, static_cast<size_t>(r));
  memset(last + r, p, static_cast<size_t>(p));
  const uint8_t *chain = b > 0 ? output + whole - 16 : cipher->iv;
  encrypt_run(key->roundKeys, key->rounds, cbc ? chain : nullptr, last, 1,
              output + whole);
  zyncipher::wipe(last, sizeof last);  // message bytes
  return 16 * (b + 1);
}

// see rijndael.h
extern "C" int rijndael_padDecrypt(const rijndael_cipherState *cipher,
                                   const rijndael_keyState *key,
                                   const uint8_t *input, int inputBytes,
                                   uint8_t *output) {
  if (cipher == nullptr || key == nullptr) return RIJNDAEL_ERR_STATE;
  if (key->direction == RIJNDAEL_KEY_ENCRYPT) return RIJNDAEL_ERR_STATE;
  if (input == nullptr || inputBytes <= 0) return 0;
  if ((inputBytes & 15) != 0) return RIJNDAEL_ERR_DATA;
  const int b = inputBytes / 16;
  const int mode = cipher->mode;
  if (mode != RIJNDAEL_MODE_ECB && mode != RIJNDAEL_MODE_CBC) {
    return RIJNDAEL_ERR_STATE;
  }
  const bool cbc = mode == RIJNDAEL_MODE_CBC;
  const size_t whole = 16 * static_cast<size_t>(b - 1);
  // The last block's chaining value is the ciphertext block before it (or
  // the IV), kept aside: in place, the run over the other blocks
  // overwrites it.
  alignas(4) uint8_t chain[16];
  memcpy(chain, b > 1 ? input + whole - 16 : cipher->iv, sizeof chain);
  alignas(4) uint8_t last[16];
  decrypt_run(key->roundKeys, key->rounds, cbc ? cipher->iv : nullptr, input,
              static_cast<size_t>(b - 1), output);
  decrypt_run(key->roundKeys, key->rounds, cbc ? chain : nullptr, input + whole,
              1, last);
  const int p = zyncipher::padding_length(last, 16);
  if (p != 0) memcpy(output + whole, last, static_cast<size_t>(16 - p));
  zyncipher::wipe(last, sizeof last);  // the decrypted block
  return p != 0 ? 16 * b - p : RIJNDAEL_ERR_DATA;
}
