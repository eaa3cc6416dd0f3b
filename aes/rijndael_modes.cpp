// Rijndael block modes over whole 16-byte blocks (NIST SP 800-38A): ECB,
// CBC and CFB-1.  Every call starts its chain from the cipher instance's
// IV and never writes either instance.  The transform is inlined into one
// loop per direction and mode, which every AES entry point shares; blocks
// move as words when the buffer is 4-byte aligned, byte by byte otherwise.
#include <string.h>

#include "aes/aes_internal.hpp"

namespace zyncipher {
namespace aes {
namespace {

// The loops, one per direction and mode.  Odd round counts (no AES key
// size, but rijndael_Encrypt accepts them) take one test per block in the
// transform.
template <bool Cbc>
ZYN_AES_INLINE void encrypt_loop(const uint32_t *rk, int rounds, const uint8_t *iv,
                                 const uint8_t *in, size_t blocks, uint8_t *out) {
#if ZYN_AES_TWO_BLOCKS
  if (!Cbc && (rounds & 1) == 0) {
    for (; blocks >= 2; blocks -= 2, in += 32, out += 32) {
      State a = xor_key(load_block(in), rk), b = xor_key(load_block(in + 16), rk);
      encrypt_rounds2(a, b, rk, rounds);
      store_block(out, a);
      store_block(out + 16, b);
    }
  }
#endif
  State v = Cbc ? load_block(iv) : State{0, 0, 0, 0};
  for (const uint8_t *const end = in + 16 * blocks; in != end; in += 16, out += 16) {
    State s = load_block(in);
    if (Cbc) s = xor_state(s, v);
    s = encrypt_rounds(xor_key(s, rk), rk, rounds);
    store_block(out, s);
    if (Cbc) v = s;
  }
}

// The ciphertext block is loaded before its plaintext is stored, so the
// next chaining value survives in-place use.
template <bool Cbc>
ZYN_AES_INLINE void decrypt_loop(const uint32_t *rk, int rounds, const uint8_t *iv,
                                 const uint8_t *in, size_t blocks, uint8_t *out) {
  const uint32_t *last = rk + 4 * rounds;
  State v = Cbc ? load_block(iv) : State{0, 0, 0, 0};
#if ZYN_AES_TWO_BLOCKS
  if ((rounds & 1) == 0) {
    for (; blocks >= 2; blocks -= 2, in += 32, out += 32) {
      const State c0 = load_block(in), c1 = load_block(in + 16);
      State a = xor_key(c0, last), b = xor_key(c1, last);
      decrypt_rounds2(a, b, rk, rounds);
      if (Cbc) {
        a = xor_state(a, v);
        b = xor_state(b, c0);
        v = c1;
      }
      store_block(out, a);
      store_block(out + 16, b);
    }
  }
#endif
  for (const uint8_t *const end = in + 16 * blocks; in != end; in += 16, out += 16) {
    const State c = load_block(in);
    State s = decrypt_rounds(xor_key(c, last), rk, rounds);
    if (Cbc) {
      s = xor_state(s, v);
      v = c;
    }
    store_block(out, s);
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
  alignas(4) uint8_t reg[16];
  alignas(4) uint8_t o[16];
  memcpy(reg, iv, sizeof reg);
  for (size_t n = blocks * 16; n != 0; --n, ++in, ++out) {
    const unsigned x8 = *in;
    unsigned y8 = 0;
    for (int bit = 7; bit >= 0; --bit) {
      encrypt_run(rk, rounds, nullptr, reg, 1, o);
      const unsigned x = (x8 >> bit) & 1u;
      const unsigned y = x ^ (o[0] >> 7);  // top bit of byte 0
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

// see aes_internal.hpp.  Out of line even here, beside cfb1: one copy.
__attribute__((noinline)) void encrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                 const uint8_t *in, size_t blocks, uint8_t *out) {
  if (iv != nullptr) {
    encrypt_loop<true>(rk, rounds, iv, in, blocks, out);
  } else {
    encrypt_loop<false>(rk, rounds, iv, in, blocks, out);
  }
}

// see aes_internal.hpp
__attribute__((noinline)) void decrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                 const uint8_t *in, size_t blocks, uint8_t *out) {
  if (iv != nullptr) {
    decrypt_loop<true>(rk, rounds, iv, in, blocks, out);
  } else {
    decrypt_loop<false>(rk, rounds, iv, in, blocks, out);
  }
}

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
  if (mode != RIJNDAEL_MODE_CFB1) {
    encrypt_run(key->roundKeys, key->rounds,
                mode == RIJNDAEL_MODE_CBC ? cipher->iv : nullptr, input, blocks,
                output);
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
  if (mode != RIJNDAEL_MODE_CFB1) {
    decrypt_run(key->roundKeys, key->rounds,
                mode == RIJNDAEL_MODE_CBC ? cipher->iv : nullptr, input, blocks,
                output);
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
