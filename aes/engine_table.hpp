// SPDX-License-Identifier: MIT
// The table engine's rounds (FIPS-197 5.1 and the equivalent inverse
// cipher of 5.3.5) on the row tables and byte S-boxes of aes_tables.hpp,
// written for the code compilers make of them: the lookups, the order of
// the XORs and the two-block interleave are chosen per target below.  Read
// by engine_table.cpp alone; engine_table_arm.S does the same rounds by
// hand.
#ifndef ZYNCIPHER_AES_ENGINE_TABLE_HPP
#define ZYNCIPHER_AES_ENGINE_TABLE_HPP

#include <stddef.h>
#include <stdint.h>

#include "aes/aes_block.hpp"
#include "aes/aes_tables.hpp"

namespace zyncipher {
namespace aes {
namespace table {

// Table lookups by row: t[byte k of w].  On 32-bit ARM a lookup by byte 1
// or 2 fits two instructions, "and r, w, #0xff00" and "ldr r, [t, r, lsr
// #6]", but compilers rewrite the pair into shift, mask and load; the empty
// asm hides the masked value (w with all but one byte cleared) so that the
// shift stays in the address.  Elsewhere the plain index is best.
template <typename T>
ZYN_AES_INLINE T row_lookup(const T *t, uint32_t masked, int shift) {
#if defined(__GNUC__) && defined(__arm__)
  __asm__("" : "+r"(masked));
  constexpr int scale = sizeof(T) == 4 ? 2 : 0;
  return *reinterpret_cast<const T *>(
      reinterpret_cast<const unsigned char *>(t) + (masked >> (shift - scale)));
#else
  return t[masked >> shift];
#endif
}
template <typename T>
ZYN_AES_INLINE T look0(const T *t, uint32_t w) { return t[w & 0xffu]; }
// On x86-64 byte 1 comes from one movzbl of the high byte register; GCC
// adds a redundant zero extension when it writes that movzbl itself.
ZYN_AES_INLINE size_t byte1_index(uint32_t w) {
#if defined(__GNUC__) && defined(__x86_64__)
  size_t i;
  __asm__("movzbl %h1, %k0" : "=R"(i) : "Q"(w));  // no REX: legacy regs
  return i;
#else
  return (w >> 8) & 0xffu;
#endif
}
template <typename T>
ZYN_AES_INLINE T look1(const T *t, uint32_t w) {
#if defined(__GNUC__) && defined(__arm__)
  return row_lookup(t, w & 0xff00u, 8);
#else
  return t[byte1_index(w)];
#endif
}
template <typename T>
ZYN_AES_INLINE T look2(const T *t, uint32_t w) { return row_lookup(t, w & 0xff0000u, 16); }
template <typename T>
ZYN_AES_INLINE T look3(const T *t, uint32_t w) { return t[w >> 24]; }

// One output column of a full round: T0[byte 0 of a] ^ T1[byte 1 of b] ^
// T2[byte 2 of c] ^ T3[byte 3 of d] ^ k, t0 being row table 0 of the
// family; row table r is row table 0 rotated left by 8r bits.  On 32-bit
// ARM the rotation is free in the EOR that combines a lookup (its second
// operand may be rotated), so one table base in one register serves all
// four rows: registers stay free for the state, and a direction touches
// 1 KB of table instead of 4.  The empty asm keeps the XORs in this order,
// each folding one rotation; compilers otherwise pair two rotated terms
// and pay an explicit rotation.  Elsewhere one base with constant
// displacements, one table per row.
ZYN_AES_INLINE uint32_t rotl_bytes(uint32_t x, int r) {
  return r == 0 ? x : (x << (8 * r)) | (x >> (32 - 8 * r));
}
ZYN_AES_INLINE uint32_t fold(uint32_t acc) {
#if defined(__GNUC__) && defined(__arm__)
  __asm__("" : "+r"(acc));
#endif
  return acc;
}
ZYN_AES_INLINE uint32_t column(const uint32_t *t0, uint32_t a, uint32_t b,
                               uint32_t c, uint32_t d, uint32_t k) {
#if defined(__arm__)
  uint32_t acc = fold(look0(t0, a) ^ k);
  acc = fold(acc ^ rotl_bytes(look1(t0, b), 1));
  acc = fold(acc ^ rotl_bytes(look2(t0, c), 2));
  return acc ^ rotl_bytes(look3(t0, d), 3);
#else
  return look0(t0, a) ^ look1(t0 + 256, b) ^ look2(t0 + 512, c) ^
         look3(t0 + 768, d) ^ k;
#endif
}

// One full encryption round (SubBytes, ShiftRows, MixColumns,
// AddRoundKey) with round key k[0..3] (column words) and the encryption
// tables kEnc.
ZYN_AES_INLINE State enc_round(const State &s, const uint32_t *k) {
  const uint32_t *e0 = kEnc[0];
  return State{column(e0, s.s0, s.s1, s.s2, s.s3, rk_word(k, 0)),
               column(e0, s.s1, s.s2, s.s3, s.s0, rk_word(k, 1)),
               column(e0, s.s2, s.s3, s.s0, s.s1, rk_word(k, 2)),
               column(e0, s.s3, s.s0, s.s1, s.s2, rk_word(k, 3))};
}

// One full decryption round of the equivalent inverse cipher (InvShiftRows,
// InvSubBytes, InvMixColumns, XOR with a converted round key).
ZYN_AES_INLINE State dec_round(const State &s, const uint32_t *k) {
  const uint32_t *d0 = kDec[0];
  return State{column(d0, s.s0, s.s3, s.s2, s.s1, rk_word(k, 0)),
               column(d0, s.s1, s.s0, s.s3, s.s2, rk_word(k, 1)),
               column(d0, s.s2, s.s1, s.s0, s.s3, rk_word(k, 2)),
               column(d0, s.s3, s.s2, s.s1, s.s0, rk_word(k, 3))};
}

// One output column of a final round: sub0(a) | sub1(b) << 8 | sub2(c) << 16
// | sub3(d) << 24, ORed in that order (ARM folds each shift into one ORR),
// then k.
template <class Sub>
ZYN_AES_INLINE uint32_t final_column(Sub sub, uint32_t a, uint32_t b, uint32_t c,
                                     uint32_t d, uint32_t k) {
  uint32_t acc = fold(sub.b0(a) | sub.b1(b) << 8);
  acc = fold(acc | sub.b2(c) << 16);
  acc = fold(acc | sub.b3(d) << 24);
  return acc ^ k;
}

struct EncSub {
  ZYN_AES_INLINE uint32_t b0(uint32_t w) const { return look0(kSbox, w); }
  ZYN_AES_INLINE uint32_t b1(uint32_t w) const { return look1(kSbox, w); }
  ZYN_AES_INLINE uint32_t b2(uint32_t w) const { return look2(kSbox, w); }
  ZYN_AES_INLINE uint32_t b3(uint32_t w) const { return look3(kSbox, w); }
};
struct DecSub {
  ZYN_AES_INLINE uint32_t b0(uint32_t w) const { return look0(kInvSbox, w); }
  ZYN_AES_INLINE uint32_t b1(uint32_t w) const { return look1(kInvSbox, w); }
  ZYN_AES_INLINE uint32_t b2(uint32_t w) const { return look2(kInvSbox, w); }
  ZYN_AES_INLINE uint32_t b3(uint32_t w) const { return look3(kInvSbox, w); }
};

// Final round: row i of column j is S[byte i of s_(j+i)]; k is round key
// R.  The byte S-box (256 bytes, shared with the key schedule) takes one
// instruction less per lookup by the top byte on ARM than S[x] read from
// inside the word table.
ZYN_AES_INLINE State enc_final(const State &s, const uint32_t *k) {
  const EncSub sub{};
  return State{final_column(sub, s.s0, s.s1, s.s2, s.s3, rk_word(k, 0)),
               final_column(sub, s.s1, s.s2, s.s3, s.s0, rk_word(k, 1)),
               final_column(sub, s.s2, s.s3, s.s0, s.s1, rk_word(k, 2)),
               final_column(sub, s.s3, s.s0, s.s1, s.s2, rk_word(k, 3))};
}

// Rounds 1..R of the cipher on a state that already holds the XOR with
// round key 0; rk points at round key 0.  EvenRounds: R even and at least
// 4 (every AES key size), one full round and then at least one pair, so
// that the loop needs no test on entry nor per block; otherwise any R of
// 1..14, one round at a time.
template <bool EvenRounds>
ZYN_AES_INLINE State encrypt_rounds(State s, const uint32_t *rk, int rounds) {
  const uint32_t *k = rk + 4;
  const uint32_t *const last = rk + 4 * rounds;
  if (!EvenRounds) {
    for (; k != last; k += 4) s = enc_round(s, k);
    return enc_final(s, k);
  }
  State t = enc_round(s, k);
  k += 4;
  do {
    s = enc_round(t, k);
    t = enc_round(s, k + 4);
    k += 8;
  } while (k != last);
  return enc_final(t, k);
}

// Final round of the inverse cipher: row i of column j is
// IS[byte i of s_(j-i)], then round key 0.
ZYN_AES_INLINE State dec_final(const State &s, const uint32_t *rk) {
  const DecSub sub{};
  return State{final_column(sub, s.s0, s.s3, s.s2, s.s1, rk_word(rk, 0)),
               final_column(sub, s.s1, s.s0, s.s3, s.s2, rk_word(rk, 1)),
               final_column(sub, s.s2, s.s1, s.s0, s.s3, rk_word(rk, 2)),
               final_column(sub, s.s3, s.s2, s.s1, s.s0, rk_word(rk, 3))};
}

// Rounds R-1..0 of the equivalent inverse cipher on a state that already
// holds the XOR with round key R; rk points at round key 0.  EvenRounds as
// for encrypt_rounds.
template <bool EvenRounds>
ZYN_AES_INLINE State decrypt_rounds(State s, const uint32_t *rk, int rounds) {
  const uint32_t *k = rk + 4 * (rounds - 1);
  if (!EvenRounds) {
    for (; k != rk; k -= 4) s = dec_round(s, k);
    return dec_final(s, rk);
  }
  State t = dec_round(s, k);
  k -= 4;
  do {
    s = dec_round(t, k);
    t = dec_round(s, k - 4);
    k -= 8;
  } while (k != rk);
  return dec_final(t, rk);
}

// Two independent blocks at once (even round counts only): the two
// dependency chains interleave, which out-of-order cores overlap.
ZYN_AES_INLINE void encrypt_rounds2(State &a, State &b, const uint32_t *rk, int rounds) {
  State ta, tb;
  const uint32_t *k = rk + 4;
  const uint32_t *const last = rk + 4 * rounds;
  ta = enc_round(a, k);
  tb = enc_round(b, k);
  for (k += 4; k != last; k += 8) {
    a = enc_round(ta, k);
    b = enc_round(tb, k);
    ta = enc_round(a, k + 4);
    tb = enc_round(b, k + 4);
  }
  a = enc_final(ta, k);
  b = enc_final(tb, k);
}

ZYN_AES_INLINE void decrypt_rounds2(State &a, State &b, const uint32_t *rk, int rounds) {
  State ta, tb;
  const uint32_t *k = rk + 4 * (rounds - 1);
  ta = dec_round(a, k);
  tb = dec_round(b, k);
  for (k -= 4; k != rk; k -= 8) {
    a = dec_round(ta, k);
    b = dec_round(tb, k);
    ta = dec_round(a, k - 4);
    tb = dec_round(b, k - 4);
  }
  a = dec_final(ta, rk);
  b = dec_final(tb, rk);
}

// Two blocks in flight pay where the core overlaps independent work; on
// 32-bit ARM one block already uses every register, so the mode loops
// there take one block at a time (fewer instructions per byte).
#if defined(__arm__)
#define ZYN_AES_TWO_BLOCKS 0
#else
#define ZYN_AES_TWO_BLOCKS 1
#endif

}  // namespace table
}  // namespace aes
}  // namespace zyncipher

#endif
