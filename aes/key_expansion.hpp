// SPDX-License-Identifier: MIT
// FIPS-197 5.2 key expansion and the SP 800-38A CFB-1 bit loop, written
// once over the engine's own primitive: the table engine passes S-box
// lookups and its block loop, the bitsliced engine its constant-time
// S-box and its bitsliced block.
#ifndef ZYNCIPHER_AES_KEY_EXPANSION_HPP
#define ZYNCIPHER_AES_KEY_EXPANSION_HPP

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "aes/aes_internal.hpp"
#include "cipher/wipe.hpp"

namespace zyncipher {
namespace aes {

// Sub::sub_rot_word(w) is SubWord(RotWord(w)) on a column word (byte i of
// the result is S[byte i + 1 of w]), Sub::sub_word(w) SubWord(w).

// AES-128 (four key columns): every generation step fills exactly one
// round key.
template <class Sub>
ZYN_AES_INLINE void expand_128(const uint8_t *key, uint32_t *rk) {
  uint32_t w0 = load32_le(key), w1 = load32_le(key + 4);
  uint32_t w2 = load32_le(key + 8), w3 = load32_le(key + 12);
  rk_set(rk, 0, w0);
  rk_set(rk, 1, w1);
  rk_set(rk, 2, w2);
  rk_set(rk, 3, w3);
  for (const uint32_t *rc = kRcon; rc != kRcon + 10; ++rc) {
    rk += 4;
    w0 ^= Sub::sub_rot_word(w3) ^ *rc;
    w1 ^= w0;
    w2 ^= w1;
    w3 ^= w2;
    rk_set(rk, 0, w0);
    rk_set(rk, 1, w1);
    rk_set(rk, 2, w2);
    rk_set(rk, 3, w3);
  }
}

// Any n = rounds - 6 of 1..8 key columns: generate whole working arrays of
// n columns and emit them until round key `rounds` is complete.  Only
// rounds 7 (n = 1) needs a constant beyond the 30 of the table: x^30.  The
// working array, indexed at run time, lives on the stack and is cleared.
template <class Sub>
ZYN_AES_INLINE void expand_generic(const uint8_t *key, uint32_t *rk, int rounds) {
  const int n = rounds - 6;
  const int total = 4 * (rounds + 1);
  uint32_t w[8];
  for (int j = 0; j < n; ++j) w[j] = load32_le(key + 4 * j);
  int pos = 0;
  for (int j = 0; j < n && pos < total; ++j) rk_set(rk, pos++, w[j]);
  for (int s = 0; pos < total; ++s) {
    const uint32_t rc = s < 30 ? kRcon[s] : gen::xtime(static_cast<uint8_t>(kRcon[29]));
    w[0] ^= Sub::sub_rot_word(w[n - 1]) ^ rc;
    if (n != 8) {
      for (int j = 1; j < n; ++j) w[j] ^= w[j - 1];
    } else {
      for (int j = 1; j < 4; ++j) w[j] ^= w[j - 1];
      w[4] ^= Sub::sub_word(w[3]);
      for (int j = 5; j < 8; ++j) w[j] ^= w[j - 1];
    }
    for (int j = 0; j < n && pos < total; ++j) rk_set(rk, pos++, w[j]);
  }
  wipe(w, sizeof w);
}

// Round keys 0..rounds for rounds 7..14 (rijndaelKeySched); other counts
// leave rk as it is.
template <class Sub>
ZYN_AES_INLINE void expand_key(const uint8_t *key, uint32_t *rk, int rounds) {
  if (rounds == 10) {
    expand_128<Sub>(key, rk);
  } else if (rounds >= 7 && rounds <= RIJNDAEL_MAX_ROUNDS) {
    expand_generic<Sub>(key, rk, rounds);
  }
}

// CFB-1 (SP 800-38A 6.3, s = 1): one forward transform per bit,
// encrypt_block(reg, o) writing the 16 bytes o; bit j of a block is bit
// 7 - j % 8 of byte j / 8.  The 128-bit register is kept as FIPS-197
// bytes, byte 0 holding its most significant bits.  Each input byte is
// read whole before its output byte is written (in-place use).
template <class EncryptBlock>
void cfb1_bits(EncryptBlock encrypt_block, const uint8_t *iv,
               const uint8_t *in, size_t bytes, uint8_t *out, bool encrypt) {
  alignas(4) uint8_t reg[16];
  alignas(4) uint8_t o[16];
  memcpy(reg, iv, sizeof reg);
  for (size_t n = bytes; n != 0; --n, ++in, ++out) {
    const unsigned x8 = *in;
    unsigned y8 = 0;
    for (int bit = 7; bit >= 0; --bit) {
      encrypt_block(reg, o);
      const unsigned x = (x8 >> bit) & 1u;
      const unsigned y = x ^ (o[0] >> 7);  // top bit of byte 0
      y8 |= y << bit;
      // The ciphertext bit, chosen without a branch on data.
      const unsigned f = encrypt ? y : x;
      for (int i = 0; i < 15; ++i) {
        reg[i] = static_cast<uint8_t>(reg[i] << 1 | reg[i + 1] >> 7);
      }
      reg[15] = static_cast<uint8_t>(static_cast<unsigned>(reg[15]) << 1 | f);
    }
    *out = static_cast<uint8_t>(y8);
  }
}

}  // namespace aes
}  // namespace zyncipher

#endif
