// SPDX-License-Identifier: MIT
// Rijndael block modes over whole 16-byte blocks (NIST SP 800-38A): ECB,
// CBC and CFB-1.  Every call starts its chain from the cipher instance's
// IV and never writes either instance.  The transform is inlined into one
// loop per direction and mode, which every AES entry point shares; blocks
// move as words when the buffer is 4-byte aligned, byte by byte otherwise.
// On 32-bit little-endian ARM the table engine's loops are in assembly
// instead (table_arm.S), unless the build turns it off (ZYNCIPHER_ASM).
#include <string.h>

#include "aes/aes_engine.hpp"
#include "aes/aes_internal.hpp"
#include "aes/key_expansion.hpp"
#include "aes/table_arm.hpp"

namespace zyncipher {
namespace aes {
namespace {

// Any round count, odd ones included (rijndael_Encrypt and
// rijndael_Decrypt accept any of 1..14): one block at a time through the
// round-by-round transform, kept out of the loops below (which want an
// even count of at least 4); where those take
// two blocks at a time, also their last block of an odd count.  Forwards;
// each block is read before its result is written.
ZYN_AES_OUTLINE void odd_run(bool encrypt, const uint32_t *rk, int rounds,
                                       const uint8_t *iv, const uint8_t *in,
                                       size_t blocks, uint8_t *out) {
  State v = iv != nullptr ? load_block(iv) : State{0, 0, 0, 0};
  for (; blocks != 0; --blocks, in += 16, out += 16) {
    const State c = load_block(in);
    State s;
    if (encrypt) {
      s = encrypt_rounds<false>(xor_key(xor_state(c, v), rk), rk, rounds);
      if (iv != nullptr) v = s;
    } else {
      s = xor_state(decrypt_rounds<false>(xor_key(c, rk + 4 * rounds), rk, rounds), v);
      if (iv != nullptr) v = c;
    }
    store_block(out, s);
  }
}

#if ZYN_AES_ARM_ASM
// The loops in ARM assembly (table_arm.S), for even round counts of at
// least 4; the others go through odd_run above.  They want 4-byte aligned
// buffers: other blocks go through an aligned buffer on the stack, a
// chunk at a time, the CBC chain carried in the run record between
// chunks.
void arm_run(bool encrypt, const uint32_t *rk, int rounds, const uint8_t *iv,
             const uint8_t *in, size_t blocks, uint8_t *out) {
  if (blocks == 0) return;
  zyn_aes_arm_run run;
  run.rk = encrypt ? rk : rk + 4 * rounds;
  run.table = encrypt ? kEnc[0] : kDec[0];
  run.sub = encrypt ? kSbox : kInvSbox;
  run.pairs = static_cast<uint32_t>(rounds / 2 - 1);
  if (iv != nullptr) memcpy(run.chain, iv, sizeof run.chain);
  void (*const loop)(zyn_aes_arm_run *) =
      encrypt ? (iv != nullptr ? zyn_aes_arm_cbc_encrypt : zyn_aes_arm_ecb_encrypt)
              : (iv != nullptr ? zyn_aes_arm_cbc_decrypt : zyn_aes_arm_ecb_decrypt);
  if (aligned4(in) && aligned4(out)) {
    run.in = in;
    run.out = out;
    run.blocks = static_cast<uint32_t>(blocks);
    loop(&run);
    return;
  }
  constexpr size_t kChunk = 16;  // blocks
  alignas(4) uint8_t buf[16 * kChunk];
  while (blocks != 0) {
    const size_t n = blocks < kChunk ? blocks : kChunk;
    memcpy(buf, in, 16 * n);
    run.in = buf;
    run.out = buf;
    run.blocks = static_cast<uint32_t>(n);
    loop(&run);
    memcpy(out, buf, 16 * n);
    in += 16 * n;
    out += 16 * n;
    blocks -= n;
  }
}
#else
// The loops, one per direction and mode, for even round counts of at
// least 4 (every AES key size); the others go through odd_run above.
template <bool Cbc>
ZYN_AES_INLINE void encrypt_loop(const uint32_t *rk, int rounds, const uint8_t *iv,
                                 const uint8_t *in, size_t blocks, uint8_t *out) {
#if ZYN_AES_TWO_BLOCKS
  if (!Cbc) {
    for (; blocks >= 2; blocks -= 2, in += 32, out += 32) {
      State a = xor_key(load_bytes(in), rk), b = xor_key(load_bytes(in + 16), rk);
      encrypt_rounds2(a, b, rk, rounds);
      store_bytes(out, a);
      store_bytes(out + 16, b);
    }
    if (blocks != 0) odd_run(true, rk, rounds, nullptr, in, 1, out);
    return;
  }
#endif
  State v = Cbc ? load_block(iv) : State{0, 0, 0, 0};
  for (const uint8_t *const end = in + 16 * blocks; in != end; in += 16, out += 16) {
    State s = load_block(in);
    if (Cbc) s = xor_state(s, v);
    s = encrypt_rounds<true>(xor_key(s, rk), rk, rounds);
    store_block(out, s);
    if (Cbc) v = s;
  }
}

ZYN_AES_INLINE void ecb_decrypt_loop(const uint32_t *rk, int rounds, const uint8_t *in,
                                     size_t blocks, uint8_t *out) {
  const uint32_t *last = rk + 4 * rounds;
#if ZYN_AES_TWO_BLOCKS
  for (; blocks >= 2; blocks -= 2, in += 32, out += 32) {
    State a = xor_key(load_bytes(in), last), b = xor_key(load_bytes(in + 16), last);
    decrypt_rounds2(a, b, rk, rounds);
    store_bytes(out, a);
    store_bytes(out + 16, b);
  }
  if (blocks != 0) odd_run(false, rk, rounds, nullptr, in, 1, out);
#else
  for (const uint8_t *const end = in + 16 * blocks; in != end; in += 16, out += 16) {
    store_block(out, decrypt_rounds<true>(xor_key(load_block(in), last), rk, rounds));
  }
#endif
}

// CBC decryption runs from the last block to the first: the chaining value
// of block i, ciphertext block i - 1, is then still in the input (in place
// too, since only blocks i and later have been written), so it is read
// from there after the transform instead of being kept across it.
ZYN_AES_INLINE void cbc_decrypt_loop(const uint32_t *rk, int rounds, const uint8_t *iv,
                                     const uint8_t *in, size_t blocks, uint8_t *out) {
  const uint32_t *last = rk + 4 * rounds;
  in += 16 * blocks;
  out += 16 * blocks;
#if ZYN_AES_TWO_BLOCKS
  for (; blocks >= 2; blocks -= 2) {
    in -= 32;
    out -= 32;
    State a = xor_key(load_block(in), last), b = xor_key(load_block(in + 16), last);
    decrypt_rounds2(a, b, rk, rounds);
    b = xor_state(b, load_block(in));
    a = xor_state(a, load_block(blocks > 2 ? in - 16 : iv));
    store_block(out + 16, b);
    store_block(out, a);
  }
  // What is left is block 0.
  if (blocks != 0) odd_run(false, rk, rounds, iv, in - 16, 1, out - 16);
#else
  for (; blocks != 0; --blocks) {
    in -= 16;
    out -= 16;
    State s = decrypt_rounds<true>(xor_key(load_block(in), last), rk, rounds);
    s = xor_state(s, load_block(blocks > 1 ? in - 16 : iv));
    store_block(out, s);
  }
#endif
}
#endif

}  // namespace

// see aes_internal.hpp
void table_cfb1(const uint32_t *rk, int rounds, const uint8_t *iv,
                const uint8_t *in, size_t bytes, uint8_t *out, bool encrypt) {
  cfb1_bits([rk, rounds](const uint8_t *reg, uint8_t *o) {
    table_encrypt_run(rk, rounds, nullptr, reg, 1, o);
  }, iv, in, bytes, out, encrypt);
}

namespace {

// CFB-1 through the engine that serves the key's round count.
void cfb1(const rijndael_keyState *key, const uint8_t *iv, const uint8_t *in,
          size_t blocks, uint8_t *out, bool encrypt) {
  const Engine *hw = hardware_engine(key->rounds);
  (hw != nullptr ? hw->cfb1 : ZYN_AES_SOFT(cfb1))(key->roundKeys, key->rounds, iv, in,
                                          16 * blocks, out, encrypt);
}

}  // namespace

// see aes_internal.hpp.  Out of line even here, beside cfb1: one copy.
ZYN_AES_OUTLINE void table_encrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                 const uint8_t *in, size_t blocks, uint8_t *out) {
  if ((rounds & 1) != 0 || rounds < 4) {
    odd_run(true, rk, rounds, iv, in, blocks, out);
#if ZYN_AES_ARM_ASM
  } else {
    arm_run(true, rk, rounds, iv, in, blocks, out);
  }
#else
  } else if (iv != nullptr) {
    encrypt_loop<true>(rk, rounds, iv, in, blocks, out);
  } else {
    encrypt_loop<false>(rk, rounds, iv, in, blocks, out);
  }
#endif
}

// see aes_internal.hpp
ZYN_AES_OUTLINE void table_decrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                 const uint8_t *in, size_t blocks, uint8_t *out) {
  if ((rounds & 1) != 0 || rounds < 4) {
    odd_run(false, rk, rounds, iv, in, blocks, out);
#if ZYN_AES_ARM_ASM
  } else {
    arm_run(false, rk, rounds, iv, in, blocks, out);
  }
#else
  } else if (iv != nullptr) {
    cbc_decrypt_loop(rk, rounds, iv, in, blocks, out);
  } else {
    ecb_decrypt_loop(rk, rounds, in, blocks, out);
  }
#endif
}

// see aes_internal.hpp
void encrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                 const uint8_t *in, size_t blocks, uint8_t *out) {
  const Engine *hw = hardware_engine(rounds);
  (hw != nullptr ? hw->encrypt_run : ZYN_AES_SOFT(encrypt_run))(rk, rounds, iv, in,
                                                        blocks, out);
}

// see aes_internal.hpp
void decrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                 const uint8_t *in, size_t blocks, uint8_t *out) {
  const Engine *hw = hardware_engine(rounds);
  (hw != nullptr ? hw->decrypt_run : ZYN_AES_SOFT(decrypt_run))(rk, rounds, iv, in,
                                                        blocks, out);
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
