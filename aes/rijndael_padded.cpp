// Padded Rijndael ECB and CBC over byte strings: PKCS #7 block padding of
// 1..16 bytes (RFC 5652 6.3) on top of SP 800-38A ECB/CBC.  Lengths count
// bytes; every CBC call starts from the cipher instance's IV.
#include <limits.h>
#include <string.h>

#include "aes/aes_internal.hpp"
#include "cipher/padding.hpp"

namespace zyncipher {
namespace aes {
namespace {

ZYN_AES_INLINE State encrypt_one(State s, const uint32_t *rk, int rounds) {
  return encrypt_rounds(xor_key(s, rk), rk, rounds);
}

ZYN_AES_INLINE State decrypt_one(State s, const uint32_t *rk, int rounds) {
  return decrypt_rounds(xor_key(s, rk + 4 * rounds), rk, rounds);
}

}  // namespace
}  // namespace aes
}  // namespace zyncipher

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
  const uint32_t *rk = key->roundKeys;
  const int rounds = key->rounds;
  const bool cbc = mode == RIJNDAEL_MODE_CBC;
  State v = cbc ? load_block(cipher->iv) : State{0, 0, 0, 0};
  for (int i = 0; i < b; ++i, input += 16, output += 16) {
    State s = load_block(input);
    if (cbc) s = xor_state(s, v);
    v = encrypt_one(s, rk, rounds);
    store_block(output, v);
  }
  // Last block: the r remaining bytes and p bytes of value p.  In place,
  // input and output are the same block, read here before it is written.
  uint8_t last[16];
  memcpy(last, input, static_cast<size_t>(r));
  memset(last + r, p, static_cast<size_t>(p));
  State s = load_block(last);
  if (cbc) s = xor_state(s, v);
  store_block(output, encrypt_one(s, rk, rounds));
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
  const uint32_t *rk = key->roundKeys;
  const int rounds = key->rounds;
  const bool cbc = mode == RIJNDAEL_MODE_CBC;
  State v = cbc ? load_block(cipher->iv) : State{0, 0, 0, 0};
  for (int i = 0; i < b - 1; ++i, input += 16, output += 16) {
    const State c = load_block(input);
    State s = decrypt_one(c, rk, rounds);
    if (cbc) s = xor_state(s, v);
    store_block(output, s);
    v = c;
  }
  State s = decrypt_one(load_block(input), rk, rounds);
  if (cbc) s = xor_state(s, v);
  uint8_t last[16];
  store_block(last, s);
  const int p = zyncipher::padding_length(last, 16);
  if (p == 0) return RIJNDAEL_ERR_DATA;
  memcpy(output, last, static_cast<size_t>(16 - p));
  return 16 * b - p;
}
