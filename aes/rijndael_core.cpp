// SPDX-License-Identifier: MIT
// Rijndael core (FIPS-197): key expansion (5.2), conversion to the
// schedule of the equivalent inverse cipher (5.3.5), and the one-block
// transforms (5.1, 5.3.5) through the shared mode loops.
#include <string.h>

#include "aes/aes_engine.hpp"
#include "aes/aes_internal.hpp"

namespace zyncipher {
namespace aes {
namespace {

// SubWord(RotWord(w)) of FIPS-197 5.2 on a column word: byte i of the
// result is S[byte i + 1 of w].
inline uint32_t sub_rot_word(uint32_t w) {
  return static_cast<uint32_t>(kSbox[b1(w)]) |
         static_cast<uint32_t>(kSbox[b2(w)]) << 8 |
         static_cast<uint32_t>(kSbox[b3(w)]) << 16 |
         static_cast<uint32_t>(kSbox[b0(w)]) << 24;
}

inline uint32_t sub_word(uint32_t w) {
  return static_cast<uint32_t>(kSbox[b0(w)]) |
         static_cast<uint32_t>(kSbox[b1(w)]) << 8 |
         static_cast<uint32_t>(kSbox[b2(w)]) << 16 |
         static_cast<uint32_t>(kSbox[b3(w)]) << 24;
}

// AES-128 (four key columns): every generation step fills exactly one
// round key.
void expand_128(const uint8_t *key, uint32_t *rk) {
  uint32_t w0 = load32_le(key), w1 = load32_le(key + 4);
  uint32_t w2 = load32_le(key + 8), w3 = load32_le(key + 12);
  rk_set(rk, 0, w0);
  rk_set(rk, 1, w1);
  rk_set(rk, 2, w2);
  rk_set(rk, 3, w3);
  for (const uint32_t *rc = kRcon; rc != kRcon + 10; ++rc) {
    rk += 4;
    w0 ^= sub_rot_word(w3) ^ *rc;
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
// rounds 7 (n = 1) needs a constant beyond the 30 of the table: x^30.
void expand_generic(const uint8_t *key, uint32_t *rk, int rounds) {
  const int n = rounds - 6;
  const int total = 4 * (rounds + 1);
  uint32_t w[8];
  for (int j = 0; j < n; ++j) w[j] = load32_le(key + 4 * j);
  int pos = 0;
  for (int j = 0; j < n && pos < total; ++j) rk_set(rk, pos++, w[j]);
  for (int s = 0; pos < total; ++s) {
    const uint32_t rc = s < 30 ? kRcon[s] : gen::xtime(static_cast<uint8_t>(kRcon[29]));
    w[0] ^= sub_rot_word(w[n - 1]) ^ rc;
    if (n != 8) {
      for (int j = 1; j < n; ++j) w[j] ^= w[j - 1];
    } else {
      for (int j = 1; j < 4; ++j) w[j] ^= w[j - 1];
      w[4] ^= sub_word(w[3]);
      for (int j = 5; j < 8; ++j) w[j] ^= w[j - 1];
    }
    for (int j = 0; j < n && pos < total; ++j) rk_set(rk, pos++, w[j]);
  }
}

}  // namespace

// see aes_internal.hpp
void table_expand(const uint8_t *key, uint32_t *rk, int rounds) {
  if (rounds == 10) {
    expand_128(key, rk);
  } else if (rounds >= 7 && rounds <= RIJNDAEL_MAX_ROUNDS) {
    expand_generic(key, rk, rounds);
  }
}

// see aes_internal.hpp
// GCC's vectoriser turns the column loop into SSE2 code that gathers the 16
// table words lane by lane, about 22 instructions per column on x86-64
// against 11 for the scalar loop; keep it scalar.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
void table_enc_to_dec(uint32_t *rk, int rounds) {
  if (rounds < 2 || rounds > RIJNDAEL_MAX_ROUNDS) return;
  uint32_t *k = rk + 4;
  uint32_t *const end = rk + 4 * rounds;
  for (; k != end; ++k) {
    const uint32_t c = rk_word(k, 0);
    rk_set(k, 0,
           kInvMix[0][b0(c)] ^ kInvMix[1][b1(c)] ^ kInvMix[2][b2(c)] ^
               kInvMix[3][b3(c)]);
  }
}

// see aes_internal.hpp
void key_sched(const uint8_t *key, uint32_t *rk, int rounds) {
  const Engine *hw = hardware_engine(rounds);
  (hw != nullptr ? hw->expand : ZYN_AES_SOFT(expand))(key, rk, rounds);
}

// see aes_internal.hpp
void key_enc_to_dec(uint32_t *rk, int rounds) {
  const Engine *hw = hardware_engine(rounds);
  (hw != nullptr ? hw->enc_to_dec : ZYN_AES_SOFT(enc_to_dec))(rk, rounds);
}

// see aes_internal.hpp
void key_sched_dec(const uint8_t *key, uint32_t *rk, int rounds) {
  const Engine *hw = hardware_engine(rounds);
  if (hw != nullptr && hw->expand_dec != nullptr) {
    hw->expand_dec(key, rk, rounds);
    return;
  }
  key_sched(key, rk, rounds);
  key_enc_to_dec(rk, rounds);
}

}  // namespace aes
}  // namespace zyncipher

using namespace zyncipher::aes;

// see rijndael.h
extern "C" int rijndaelKeySched(const uint8_t *key, rijndael_roundKeys rk,
                                int rounds) {
  key_sched(key, rk, rounds);
  return 0;
}

// see rijndael.h
extern "C" int rijndaelKeyEncToDec(rijndael_roundKeys rk, int rounds) {
  key_enc_to_dec(rk, rounds);
  return 0;
}

// see rijndael.h
extern "C" int rijndael_Encrypt(const uint8_t in[16], uint8_t out[16],
                                const rijndael_roundKeys rk, int rounds) {
  if (rounds < 1 || rounds > RIJNDAEL_MAX_ROUNDS) {
    memset(out, 0, 16);
    return 0;
  }
  encrypt_run(rk, rounds, nullptr, in, 1, out);
  return 0;
}

// see rijndael.h
extern "C" int rijndael_Decrypt(const uint8_t in[16], uint8_t out[16],
                                const rijndael_roundKeys rk, int rounds) {
  if (rounds < 1 || rounds > RIJNDAEL_MAX_ROUNDS) {
    memset(out, 0, 16);
    return 0;
  }
  decrypt_run(rk, rounds, nullptr, in, 1, out);
  return 0;
}
