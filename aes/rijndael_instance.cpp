// SPDX-License-Identifier: MIT
// Rijndael key and cipher instances: rijndael_makeKey prepares a key for
// one direction (FIPS-197 5.2 expansion, 5.3.5 conversion for the
// equivalent inverse cipher); rijndael_cipherInit stores a mode and an IV
// (NIST SP 800-38A ECB, CBC, CFB-1).
#include <string.h>

#include <zyncipher/rijndael.h>

#include "aes/engine_select.hpp"
#include "cipher/wipe.hpp"

namespace {

// rijndael_makeKey's work, out of line: the key passes through its
// registers (the copy into keyBytes), which the functions under it may
// save on the stack, and that stack lies below the exported function's
// frame, which clears it.
__attribute__((noinline)) int make_key(rijndael_keyState *key, int direction, int keyBits,
                                       const uint8_t *keyMaterial) {
  if (key == nullptr) return RIJNDAEL_ERR_NO_KEY;
  if (direction != RIJNDAEL_KEY_ENCRYPT && direction != RIJNDAEL_KEY_DECRYPT) {
    return RIJNDAEL_ERR_KEY_DIRECTION;
  }
  key->direction = static_cast<uint8_t>(direction);
  if (keyBits != 128 && keyBits != 192 && keyBits != 256) {
    return RIJNDAEL_ERR_KEY_LENGTH;
  }
  key->keyBits = keyBits;
  // Copies of a constant size, so that the expansion's wide loads of
  // keyBytes come straight from the stores that wrote it.
  if (keyMaterial != nullptr) {
    if (keyBits == 128) {
      memcpy(key->keyBytes, keyMaterial, 16);
    } else if (keyBits == 192) {
      memcpy(key->keyBytes, keyMaterial, 24);
    } else {
      memcpy(key->keyBytes, keyMaterial, 32);
    }
  }
  key->rounds = keyBits / 32 + 6;
  // The key columns in FIPS-197 order: keyBytes is that area already.
  if (direction == RIJNDAEL_KEY_DECRYPT) {
    zyncipher::aes::key_sched_dec(key->keyBytes, key->roundKeys, key->rounds);
  } else {
    zyncipher::aes::key_sched(key->keyBytes, key->roundKeys, key->rounds);
  }
  return 0;
}

}  // namespace

// see rijndael.h
extern "C" int rijndael_makeKey(rijndael_keyState *key, int direction,
                                int keyBits, const uint8_t *keyMaterial) {
  const int r = make_key(key, direction, keyBits, keyMaterial);
  zyncipher::wipe_stack_if_constant_time<zyncipher::aes::kKeySetupStack>();
  return r;
}

// see rijndael.h
extern "C" int rijndael_cipherInit(rijndael_cipherState *cipher, int mode,
                                   const uint8_t *iv) {
  if (mode != RIJNDAEL_MODE_ECB && mode != RIJNDAEL_MODE_CBC &&
      mode != RIJNDAEL_MODE_CFB1) {
    return RIJNDAEL_ERR_MODE;
  }
  cipher->mode = static_cast<uint8_t>(mode);
  if (iv != nullptr) {
    memcpy(cipher->iv, iv, sizeof cipher->iv);
  } else {
    memset(cipher->iv, 0, sizeof cipher->iv);
  }
  return 1;
}
