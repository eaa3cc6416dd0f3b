// Internal declarations of the AES family: the constant tables (FIPS-197
// sections 5.1.1, 5.1.3, 5.2, 5.3.2, 5.3.3, derived at compile time in
// aes_tables.hpp), byte and word helpers, the inline block transform that
// the exported one-block functions and the mode loops share, and the
// byte-counting mode routines behind the block operations and AES_Process.
#ifndef ZYNCIPHER_AES_INTERNAL_HPP
#define ZYNCIPHER_AES_INTERNAL_HPP

#include <stddef.h>
#include <stdint.h>

#include <zyncipher/cipher.h>
#include <zyncipher/rijndael.h>

#include "aes/aes_tables.hpp"

namespace zyncipher {
namespace aes {

// Column word from 4 bytes: row 0 in the least significant byte.
inline uint32_t load32_le(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void store32_le(uint8_t *p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w);
  p[1] = static_cast<uint8_t>(w >> 8);
  p[2] = static_cast<uint8_t>(w >> 16);
  p[3] = static_cast<uint8_t>(w >> 24);
}

// Round-key words.  rijndael_roundKeys holds FIPS-197 bytes on every host,
// so an aligned host word is the column word on a little-endian host and
// its byte reversal on a big-endian one; the choice is made at compile
// time, and on little-endian hosts it is a plain aligned load.
inline uint32_t host_to_column(uint32_t w) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap32(w);
#else
  return w;
#endif
}
inline uint32_t rk_word(const uint32_t *rk, int i) {
  return host_to_column(rk[i]);
}
inline void rk_set(uint32_t *rk, int i, uint32_t column) {
  rk[i] = host_to_column(column);
}

// The four column words of a block between the first round-key XOR and
// the final store.
struct State {
  uint32_t s0, s1, s2, s3;
};

inline State load_block(const uint8_t *in) {
  return State{load32_le(in), load32_le(in + 4), load32_le(in + 8),
               load32_le(in + 12)};
}

inline void store_block(uint8_t *out, const State &s) {
  store32_le(out, s.s0);
  store32_le(out + 4, s.s1);
  store32_le(out + 8, s.s2);
  store32_le(out + 12, s.s3);
}

inline uint32_t b0(uint32_t w) { return w & 0xffu; }
inline uint32_t b1(uint32_t w) { return (w >> 8) & 0xffu; }
inline uint32_t b2(uint32_t w) { return (w >> 16) & 0xffu; }
inline uint32_t b3(uint32_t w) { return w >> 24; }

// One full encryption round (SubBytes, ShiftRows, MixColumns,
// AddRoundKey) with round key k[0..3] (column words).
#define ZYN_AES_EROUND(t, s, k)                                              \
  do {                                                                       \
    (t).s0 = kEnc[0][b0((s).s0)] ^ kEnc[1][b1((s).s1)] ^                     \
             kEnc[2][b2((s).s2)] ^ kEnc[3][b3((s).s3)] ^ rk_word(k, 0);      \
    (t).s1 = kEnc[0][b0((s).s1)] ^ kEnc[1][b1((s).s2)] ^                     \
             kEnc[2][b2((s).s3)] ^ kEnc[3][b3((s).s0)] ^ rk_word(k, 1);      \
    (t).s2 = kEnc[0][b0((s).s2)] ^ kEnc[1][b1((s).s3)] ^                     \
             kEnc[2][b2((s).s0)] ^ kEnc[3][b3((s).s1)] ^ rk_word(k, 2);      \
    (t).s3 = kEnc[0][b0((s).s3)] ^ kEnc[1][b1((s).s0)] ^                     \
             kEnc[2][b2((s).s1)] ^ kEnc[3][b3((s).s2)] ^ rk_word(k, 3);      \
  } while (0)

// One full decryption round of the equivalent inverse cipher (InvShiftRows,
// InvSubBytes, InvMixColumns, XOR with a converted round key).
#define ZYN_AES_DROUND(t, s, k)                                              \
  do {                                                                       \
    (t).s0 = kDec[0][b0((s).s0)] ^ kDec[1][b1((s).s3)] ^                     \
             kDec[2][b2((s).s2)] ^ kDec[3][b3((s).s1)] ^ rk_word(k, 0);      \
    (t).s1 = kDec[0][b0((s).s1)] ^ kDec[1][b1((s).s0)] ^                     \
             kDec[2][b2((s).s3)] ^ kDec[3][b3((s).s2)] ^ rk_word(k, 1);      \
    (t).s2 = kDec[0][b0((s).s2)] ^ kDec[1][b1((s).s1)] ^                     \
             kDec[2][b2((s).s0)] ^ kDec[3][b3((s).s3)] ^ rk_word(k, 2);      \
    (t).s3 = kDec[0][b0((s).s3)] ^ kDec[1][b1((s).s2)] ^                     \
             kDec[2][b2((s).s1)] ^ kDec[3][b3((s).s0)] ^ rk_word(k, 3);      \
  } while (0)

// Rounds 1..R of the cipher on a state that already holds the XOR with
// round key 0.  rk points at round key 0; 1 <= rounds <= 14.  The S-box
// value of the final round is byte 1 of kEnc[0], so encryption reads only
// the encryption tables.
inline State encrypt_rounds(State s, const uint32_t *rk, int rounds) {
  State t;
  const uint32_t *k = rk + 4;
  int full = rounds - 1;
  if (full & 1) {
    ZYN_AES_EROUND(t, s, k);
    s = t;
    k += 4;
  }
  for (full >>= 1; full > 0; --full) {
    ZYN_AES_EROUND(t, s, k);
    ZYN_AES_EROUND(s, t, k + 4);
    k += 8;
  }
  const uint32_t *e = kEnc[0];
  t.s0 = ((e[b0(s.s0)] >> 8) & 0xffu) ^ (e[b1(s.s1)] & 0xff00u) ^
         ((e[b2(s.s2)] & 0xff00u) << 8) ^ ((e[b3(s.s3)] & 0xff00u) << 16) ^
         rk_word(k, 0);
  t.s1 = ((e[b0(s.s1)] >> 8) & 0xffu) ^ (e[b1(s.s2)] & 0xff00u) ^
         ((e[b2(s.s3)] & 0xff00u) << 8) ^ ((e[b3(s.s0)] & 0xff00u) << 16) ^
         rk_word(k, 1);
  t.s2 = ((e[b0(s.s2)] >> 8) & 0xffu) ^ (e[b1(s.s3)] & 0xff00u) ^
         ((e[b2(s.s0)] & 0xff00u) << 8) ^ ((e[b3(s.s1)] & 0xff00u) << 16) ^
         rk_word(k, 2);
  t.s3 = ((e[b0(s.s3)] >> 8) & 0xffu) ^ (e[b1(s.s0)] & 0xff00u) ^
         ((e[b2(s.s1)] & 0xff00u) << 8) ^ ((e[b3(s.s2)] & 0xff00u) << 16) ^
         rk_word(k, 3);
  return t;
}

// Rounds R-1..0 of the equivalent inverse cipher on a state that already
// holds the XOR with round key R.  rk points at round key 0.
inline State decrypt_rounds(State s, const uint32_t *rk, int rounds) {
  State t;
  const uint32_t *k = rk + 4 * (rounds - 1);
  int full = rounds - 1;
  if (full & 1) {
    ZYN_AES_DROUND(t, s, k);
    s = t;
    k -= 4;
  }
  for (full >>= 1; full > 0; --full) {
    ZYN_AES_DROUND(t, s, k);
    ZYN_AES_DROUND(s, t, k - 4);
    k -= 8;
  }
  const uint8_t *is = kInvSbox;
  t.s0 = static_cast<uint32_t>(is[b0(s.s0)]) ^
         static_cast<uint32_t>(is[b1(s.s3)]) << 8 ^
         static_cast<uint32_t>(is[b2(s.s2)]) << 16 ^
         static_cast<uint32_t>(is[b3(s.s1)]) << 24 ^ rk_word(rk, 0);
  t.s1 = static_cast<uint32_t>(is[b0(s.s1)]) ^
         static_cast<uint32_t>(is[b1(s.s0)]) << 8 ^
         static_cast<uint32_t>(is[b2(s.s3)]) << 16 ^
         static_cast<uint32_t>(is[b3(s.s2)]) << 24 ^ rk_word(rk, 1);
  t.s2 = static_cast<uint32_t>(is[b0(s.s2)]) ^
         static_cast<uint32_t>(is[b1(s.s1)]) << 8 ^
         static_cast<uint32_t>(is[b2(s.s0)]) << 16 ^
         static_cast<uint32_t>(is[b3(s.s3)]) << 24 ^ rk_word(rk, 2);
  t.s3 = static_cast<uint32_t>(is[b0(s.s3)]) ^
         static_cast<uint32_t>(is[b1(s.s2)]) << 8 ^
         static_cast<uint32_t>(is[b2(s.s1)]) << 16 ^
         static_cast<uint32_t>(is[b3(s.s0)]) << 24 ^ rk_word(rk, 3);
  return t;
}

inline State xor_key(State s, const uint32_t *k) {
  s.s0 ^= rk_word(k, 0);
  s.s1 ^= rk_word(k, 1);
  s.s2 ^= rk_word(k, 2);
  s.s3 ^= rk_word(k, 3);
  return s;
}

// Whole-block mode runs shared by rijndael_blockEncrypt/Decrypt and
// AES_Process, so that neither computes a length in bits it cannot hold.
// have_input: input != NULL and a positive length was given; blocks: the
// number of whole 16-byte blocks.  Checks in the order of the block
// operations; returns RIJNDAEL_ERR_STATE with nothing written, or 0 once
// all blocks are processed (none when !have_input or blocks == 0).
int encrypt_blocks(const rijndael_cipherState *cipher,
                   const rijndael_keyState *key, const uint8_t *input,
                   bool have_input, size_t blocks, uint8_t *output);
int decrypt_blocks(const rijndael_cipherState *cipher,
                   const rijndael_keyState *key, const uint8_t *input,
                   bool have_input, size_t blocks, uint8_t *output);

// Front-end operations of the AES descriptors.
int AES_InitCBC(CIPHER_Context *ctx, const uint8_t *key, const uint8_t *iv,
                int direction);
int AES_InitECB(CIPHER_Context *ctx, const uint8_t *key, const uint8_t *iv,
                int direction);
int AES_Process(CIPHER_Context *ctx, uint8_t *out, const uint8_t *in,
                int len);

}  // namespace aes
}  // namespace zyncipher

#endif
