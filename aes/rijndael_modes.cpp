// SPDX-License-Identifier: MIT
// Rijndael block modes over whole 16-byte blocks (NIST SP 800-38A): ECB,
// CBC and CFB-1, the checks of the block operations and the exported
// rijndael_blockEncrypt and rijndael_blockDecrypt.  Every call starts its
// chain from the cipher instance's IV and never writes either instance;
// the blocks go to the engine that serves the key (engine_select.hpp).
#include "aes/rijndael_modes.hpp"

#include "aes/engine_select.hpp"

namespace zyncipher {
namespace aes {

// see rijndael_modes.hpp
int encrypt_blocks(const rijndael_cipherState *cipher,
                   const rijndael_keyState *key, const uint8_t *input,
                   bool have_input, size_t blocks, uint8_t *output) {
  if (cipher == nullptr || key == nullptr) return RIJNDAEL_ERR_STATE;
  if (key->direction == RIJNDAEL_KEY_DECRYPT) return RIJNDAEL_ERR_STATE;
  if (input == nullptr || !have_input) return 0;
  const int mode = cipher->mode;
  if (mode != RIJNDAEL_MODE_ECB && mode != RIJNDAEL_MODE_CBC &&
      mode != RIJNDAEL_MODE_CFB1) {
    return RIJNDAEL_ERR_STATE;
  }
  if (blocks == 0) return 0;
  if (mode != RIJNDAEL_MODE_CFB1) {
    encrypt_run(key->roundKeys, key->rounds,
                mode == RIJNDAEL_MODE_CBC ? cipher->iv : nullptr, input, blocks,
                output);
  } else {
    cfb1(key->roundKeys, key->rounds, cipher->iv, input, 16 * blocks, output, true);
  }
  return 0;
}

// see rijndael_modes.hpp.  CFB-1 runs the forward transform, so it wants an
// encryption key: a key converted for decryption is refused rather than
// producing output that is not the plaintext.
int decrypt_blocks(const rijndael_cipherState *cipher,
                   const rijndael_keyState *key, const uint8_t *input,
                   bool have_input, size_t blocks, uint8_t *output) {
  if (cipher == nullptr || key == nullptr) return RIJNDAEL_ERR_STATE;
  const int mode = cipher->mode;
  const int wanted =
      mode == RIJNDAEL_MODE_CFB1 ? RIJNDAEL_KEY_ENCRYPT : RIJNDAEL_KEY_DECRYPT;
  if (key->direction != wanted) return RIJNDAEL_ERR_STATE;
  if (input == nullptr || !have_input) return 0;
  if (mode != RIJNDAEL_MODE_ECB && mode != RIJNDAEL_MODE_CBC &&
      mode != RIJNDAEL_MODE_CFB1) {
    return RIJNDAEL_ERR_STATE;
  }
  if (blocks == 0) return 0;
  if (mode != RIJNDAEL_MODE_CFB1) {
    decrypt_run(key->roundKeys, key->rounds,
                mode == RIJNDAEL_MODE_CBC ? cipher->iv : nullptr, input, blocks,
                output);
  } else {
    cfb1(key->roundKeys, key->rounds, cipher->iv, input, 16 * blocks, output, false);
  }
  return 0;
}

}  // namespace aes
}  // namespace zyncipher

using namespace zyncipher::aes;

// see rijndael.h
extern "C" int rijndael_blockEncrypt(const rijndael_cipherState *cipher,
                                     const rijndael_keyState *key,
                                     const uint8_t *input, int inputBits,
                                     uint8_t *output) {
  const int blocks = inputBits > 0 ? inputBits / 128 : 0;
  const int st = encrypt_blocks(cipher, key, input, inputBits > 0,
                                static_cast<size_t>(blocks), output);
  if (st < 0) return st;
  return input != nullptr ? blocks * 128 : 0;
}

// see rijndael.h
extern "C" int rijndael_blockDecrypt(const rijndael_cipherState *cipher,
                                     const rijndael_keyState *key,
                                     const uint8_t *input, int inputBits,
                                     uint8_t *output) {
  const int blocks = inputBits > 0 ? inputBits / 128 : 0;
  const int st = decrypt_blocks(cipher, key, input, inputBits > 0,
                                static_cast<size_t>(blocks), output);
  if (st < 0) return st;
  return input != nullptr ? blocks * 128 : 0;
}
