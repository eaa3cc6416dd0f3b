// SPDX-License-Identifier: MIT
// FIPS-197 5.2 key expansion, written once over the engine's own S-box:
// the table engine passes lookups, the bitsliced engine its constant-time
// circuit.
#ifndef ZYNCIPHER_AES_KEY_EXPANSION_HPP
#define ZYNCIPHER_AES_KEY_EXPANSION_HPP

#include <stddef.h>
#include <stdint.h>

#include "aes/aes_block.hpp"
#include "aes/aes_tables.hpp"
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

}  // namespace aes
}  // namespace zyncipher

#endif
