// Rijndael block modes over whole 16-byte blocks (NIST SP 800-38A): ECB,
// CBC and CFB-1.  Every call starts its chain from the cipher instance's
// IV and never writes either instance.  The transform is inlined into the
// mode loops, and blocks move through byte-wise loads and stores, so no
// per-block copy or call remains.
#include <string.h>

#include "aes/aes_internal.hpp"

namespace zyncipher {
namespace aes {
namespace {

// The loops take the round path R as a template argument (EvenRounds or
// OddRounds), so the choice is made once per call, not per block.
template <class R>
void ecb_encrypt_r(const uint32_t *rk, int rounds, const uint8_t *in, size_t blocks,
                   uint8_t *out) {
#if ZYN_AES_TWO_BLOCKS
  for (; blocks >= 2; blocks -= 2, in += 32, out += 32) {
    State a = xor_key(load_block(in), rk), b = xor_key(load_block(in + 16), rk);
    R::enc2(a, b, rk, rounds);
    store_block(out, a);
    store_block(out + 16, b);
  }
#endif
  for (const uint8_t *const end = in + 16 * blocks; in != end; in += 16, out += 16) {
    store_block(out, R::enc(xor_key(load_block(in), rk), rk, rounds));
  }
}

template <class R>
void ecb_decrypt_r(const uint32_t *rk, int rounds, const uint8_t *in, size_t blocks,
                   uint8_t *out) {
  const uint32_t *last = rk + 4 * rounds;
#if ZYN_AES_TWO_BLOCKS
  for (; blocks >= 2; blocks -= 2, in += 32, out += 32) {
    State a = xor_key(load_block(in), last), b = xor_key(load_block(in + 16), last);
    R::dec2(a, b, rk, rounds);
    store_block(out, a);
    store_block(out + 16, b);
  }
#endif
  for (const uint8_t *const end = in + 16 * blocks; in != end; in += 16, out += 16) {
    store_block(out, R::dec(xor_key(load_block(in), last), rk, rounds));
  }
}

template <class R>
void cbc_encrypt_r(const uint32_t *rk, int rounds, const uint8_t *iv, const uint8_t *in,
                   size_t blocks, uint8_t *out) {
  State v = load_block(iv);
  for (const uint8_t *const end = in + 16 * blocks; in != end; in += 16, out += 16) {
    v = R::enc(xor_key(xor_state(load_block(in), v), rk), rk, rounds);
    store_block(out, v);
  }
}

// The ciphertext block is loaded before its plaintext is stored, so the
// next chaining value survives in-place use.
template <class R>
void cbc_decrypt_r(const uint32_t *rk, int rounds, const uint8_t *iv, const uint8_t *in,
                   size_t blocks, uint8_t *out) {
  const uint32_t *last = rk + 4 * rounds;
  State v = load_block(iv);
#if ZYN_AES_TWO_BLOCKS
  for (; blocks >= 2; blocks -= 2, in += 32, out += 32) {
    const State c0 = load_block(in), c1 = load_block(in + 16);
    State a = xor_key(c0, last), b = xor_key(c1, last);
    R::dec2(a, b, rk, rounds);
    store_block(out, xor_state(a, v));
    store_block(out + 16, xor_state(b, c0));
    v = c1;
  }
#endif
  for (const uint8_t *const end = in + 16 * blocks; in != end; in += 16, out += 16) {
    const State c = load_block(in);
    store_block(out, xor_state(R::dec(xor_key(c, last), rk, rounds), v));
    v = c;
  }
}

void ecb_encrypt(const rijndael_keyState *key, const uint8_t *in, size_t blocks,
                 uint8_t *out) {
  if ((key->rounds & 1) == 0) {
    ecb_encrypt_r<EvenRounds>(key->roundKeys, key->rounds, in, blocks, out);
  } else {
    ecb_encrypt_r<OddRounds>(key->roundKeys, key->rounds, in, blocks, out);
  }
}

void ecb_decrypt(const rijndael_keyState *key, const uint8_t *in, size_t blocks,
                 uint8_t *out) {
  if ((key->rounds & 1) == 0) {
    ecb_decrypt_r<EvenRounds>(key->roundKeys, key->rounds, in, blocks, out);
  } else {
    ecb_decrypt_r<OddRounds>(key->roundKeys, key->rounds, in, blocks, out);
  }
}

void cbc_encrypt(const rijndael_keyState *key, const uint8_t *iv, const uint8_t *in,
                 size_t blocks, uint8_t *out) {
  if ((key->rounds & 1) == 0) {
    cbc_encrypt_r<EvenRounds>(key->roundKeys, key->rounds, iv, in, blocks, out);
  } else {
    cbc_encrypt_r<OddRounds>(key->roundKeys, key->rounds, iv, in, blocks, out);
  }
}

void cbc_decrypt(const rijndael_keyState *key, const uint8_t *iv, const uint8_t *in,
                 size_t blocks, uint8_t *out) {
  if ((key->rounds & 1) == 0) {
    cbc_decrypt_r<EvenRounds>(key->roundKeys, key->rounds, iv, in, blocks, out);
  } else {
    cbc_decrypt_r<OddRounds>(key->roundKeys, key->rounds, iv, in, blocks, out);
  }
}

// CFB-1 (SP 800-38A 6.3, s = 1): one forward transform per bit; bit j of a
// block is bit 7 - j % 8 of byte j / 8.  The 128-bit register is kept as
// FIPS-197 bytes, byte 0 holding its most significant bits.  Each input
// byte is read whole before its output byte is written (in-place use).
void cfb1(const rijndael_keyState *key, const uint8_t *iv, const uint8_t *in,
          size_t blocks, uint8_t *out, bool encrypt) {
  const uint32_t *rk = key->roundKeys;
  const int rounds = key->rounds;
  uint8_t reg[16];
  memcpy(reg, iv, sizeof reg);
  for (size_t n = blocks * 16; n != 0; --n, ++in, ++out) {
    const unsigned x8 = *in;
    unsigned y8 = 0;
    for (int bit = 7; bit >= 0; --bit) {
      const State o = encrypt_rounds(xor_key(load_block(reg), rk), rk, rounds);
      const unsigned x = (x8 >> bit) & 1u;
      const unsigned y = x ^ ((o.s0 >> 7) & 1u);  // top bit of byte 0
      y8 |= y << bit;
      const unsigned f = encrypt ? y : x;  // the ciphertext bit
      for (int i = 0; i < 15; ++i) {
        reg[i] = static_cast<uint8_t>(reg[i] << 1 | reg[i + 1] >> 7);
      }
      reg[15] = static_cast<uint8_t>(static_cast<unsigned>(reg[15]) << 1 | f);
    }
    *out = static_cast<uint8_t>(y8);
  }
}

}  // namespace

// see aes_internal.hpp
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
  if (mode == RIJNDAEL_MODE_ECB) {
    ecb_encrypt(key, input, blocks, output);
  } else if (mode == RIJNDAEL_MODE_CBC) {
    cbc_encrypt(key, cipher->iv, input, blocks, output);
  } else {
    cfb1(key, cipher->iv, input, blocks, output, true);
  }
  return 0;
}

// see aes_internal.hpp.  CFB-1 runs the forward transform, so it wants an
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
  if (mode == RIJNDAEL_MODE_ECB) {
    ecb_decrypt(key, input, blocks, output);
  } else if (mode == RIJNDAEL_MODE_CBC) {
    cbc_decrypt(key, cipher->iv, input, blocks, output);
  } else {
    cfb1(key, cipher->iv, input, blocks, output, false);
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
