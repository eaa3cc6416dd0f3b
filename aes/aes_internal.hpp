// SPDX-License-Identifier: MIT
// Internal declarations of the AES family: the constant tables (FIPS-197
// sections 5.1.1, 5.1.3, 5.2, 5.3.2, 5.3.3, derived at compile time in
// aes_tables.hpp), byte and word helpers, the inline block transform that
// the exported one-block functions and the mode loops share, and the
// byte-counting mode routines behind the block operations and the AES
// descriptors of the front end.
#ifndef ZYNCIPHER_AES_INTERNAL_HPP
#define ZYNCIPHER_AES_INTERNAL_HPP

#include <stddef.h>
#include <stdint.h>
#include <string.h>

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

// The aligned fast path, the one place where a block moves as host words:
// when p is 4-byte aligned, its 16 bytes are copied through a pointer the
// compiler is told is aligned (ARMv5TE then loads and stores words instead
// of single bytes; an unaligned word access would fault or rotate there),
// and host_to_column gives the column words on either byte order.
// Otherwise the bytes go one at a time.  On 32-bit ARM cores that read
// and write words at any address (ARMv6 and later, __ARM_FEATURE_UNALIGNED)
// GCC already merges the byte accesses into word accesses, so the test
// would only cost: there the byte path is the only one.  (On x86-64 GCC
// 12 merges them only partly; the aligned path pays there.)
#if defined(__ARM_FEATURE_UNALIGNED)
#define ZYN_AES_ALIGNED_PATH 0
#else
#define ZYN_AES_ALIGNED_PATH 1
#endif
inline bool aligned4(const void *p) {
  return (reinterpret_cast<uintptr_t>(p) & 3u) == 0;
}
inline bool word_aligned(const void *p) { return ZYN_AES_ALIGNED_PATH && aligned4(p); }

// The byte path alone: where two blocks go through the rounds together,
// the core has work to overlap with the loads, and the tests would only
// cost (x86-64 ECB: about 6 % slower with them).
inline State load_bytes(const uint8_t *in) {
  return State{load32_le(in), load32_le(in + 4), load32_le(in + 8),
               load32_le(in + 12)};
}
inline void store_bytes(uint8_t *out, const State &s) {
  store32_le(out, s.s0);
  store32_le(out + 4, s.s1);
  store32_le(out + 8, s.s2);
  store32_le(out + 12, s.s3);
}

inline State load_block(const uint8_t *in) {
  if (word_aligned(in)) {
    uint32_t w[4];
    memcpy(w, __builtin_assume_aligned(in, 4), sizeof w);
    return State{host_to_column(w[0]), host_to_column(w[1]),
                 host_to_column(w[2]), host_to_column(w[3])};
  }
  return State{load32_le(in), load32_le(in + 4), load32_le(in + 8),
               load32_le(in + 12)};
}

inline void store_block(uint8_t *out, const State &s) {
  if (word_aligned(out)) {
    const uint32_t w[4] = {host_to_column(s.s0), host_to_column(s.s1),
                           host_to_column(s.s2), host_to_column(s.s3)};
    memcpy(__builtin_assume_aligned(out, 4), w, sizeof w);
    return;
  }
  store32_le(out, s.s0);
  store32_le(out + 4, s.s1);
  store32_le(out + 8, s.s2);
  store32_le(out + 12, s.s3);
}

inline uint32_t b0(uint32_t w) { return w & 0xffu; }
inline uint32_t b1(uint32_t w) { return (w >> 8) & 0xffu; }
inline uint32_t b2(uint32_t w) { return (w >> 16) & 0xffu; }
inline uint32_t b3(uint32_t w) { return w >> 24; }

#if defined(__GNUC__)
#define ZYN_AES_INLINE inline __attribute__((always_inline))
#else
#define ZYN_AES_INLINE inline
#endif
// Out of line and not cloned per call site (GCC would otherwise make a
// second copy tailored to a constant argument).
#if defined(__clang__)
#define ZYN_AES_OUTLINE __attribute__((noinline))
#elif defined(__GNUC__)
#define ZYN_AES_OUTLINE __attribute__((noinline, noclone))
#else
#define ZYN_AES_OUTLINE
#endif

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

ZYN_AES_INLINE State xor_key(State s, const uint32_t *k) {
  s.s0 ^= rk_word(k, 0);
  s.s1 ^= rk_word(k, 1);
  s.s2 ^= rk_word(k, 2);
  s.s3 ^= rk_word(k, 3);
  return s;
}

// Column-wise XOR of two blocks (CBC chaining).
ZYN_AES_INLINE State xor_state(State a, const State &b) {
  a.s0 ^= b.s0;
  a.s1 ^= b.s1;
  a.s2 ^= b.s2;
  a.s3 ^= b.s3;
  return a;
}

// ECB (iv == nullptr) or CBC from iv over whole 16-byte blocks with the
// round keys rk of `rounds` rounds (1..14; decryption keys for
// decrypt_run): the one loop per direction that the block operations, the
// padded modes, the one-block transforms and the AES descriptors share
// (rijndael_modes.cpp).  in and out may be the same buffer; iv is read
// once, before any output is written.
// They run the hardware engine where one serves the round count
// (aes_engine.hpp), the software engine's otherwise (the tables, or the
// bitsliced engine in the constant-time build).
void encrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                 const uint8_t *in, size_t blocks, uint8_t *out);
void decrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                 const uint8_t *in, size_t blocks, uint8_t *out);

// rijndaelKeySched and rijndaelKeyEncToDec inside the library: through the
// engine that serves the round count.
void key_sched(const uint8_t *key, uint32_t *rk, int rounds);
void key_enc_to_dec(uint32_t *rk, int rounds);
// key_sched, then key_enc_to_dec.
void key_sched_dec(const uint8_t *key, uint32_t *rk, int rounds);

// In the constant-time build the exported functions that call those three
// clear, once they are done, the stack used below their frame
// (wipe_stack_if_constant_time, cipher/wipe.hpp): what a
// compiler leaves there (key words and round keys spilled, or registers
// holding them saved by a callee) depends on the engine, the target and
// the compiler.  Their own registers must hold no key then: the work that
// touches the key is out of line below them.  The deepest, the bitsliced
// expansion under rijndael_makeKey, reaches up to 300 bytes with GCC 12 at
// -O3 on x86-64, 32-bit ARM and MIPS (the other engines' key setups 100 to
// 200); this leaves a margin of 1.7.
constexpr size_t kKeySetupStack = 512;

// The table engine (kTableEngine of aes_engine.hpp): key expansion and
// conversion for rounds 7..14 and 2..14 as rijndaelKeySched and
// rijndaelKeyEncToDec take them, the loops for every round count, CFB-1
// over bytes * 8 bits.
void table_expand(const uint8_t *key, uint32_t *rk, int rounds);
void table_enc_to_dec(uint32_t *rk, int rounds);
void table_encrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                       const uint8_t *in, size_t blocks, uint8_t *out);
void table_decrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                       const uint8_t *in, size_t blocks, uint8_t *out);
void table_cfb1(const uint32_t *rk, int rounds, const uint8_t *iv,
                const uint8_t *in, size_t bytes, uint8_t *out, bool encrypt);

// Whole-block mode runs behind rijndael_blockEncrypt/Decrypt and the AES
// descriptors' block operation, so that neither computes a length in bits
// it cannot hold.  have_input: input != NULL and a positive length was
// given; blocks: the number of whole 16-byte blocks.  Checks in the order
// of the block operations; returns RIJNDAEL_ERR_STATE with nothing
// written, or 0 once all blocks are processed (none when !have_input or
// blocks == 0).
int encrypt_blocks(const rijndael_cipherState *cipher,
                   const rijndael_keyState *key, const uint8_t *input,
                   bool have_input, size_t blocks, uint8_t *output);
int decrypt_blocks(const rijndael_cipherState *cipher,
                   const rijndael_keyState *key, const uint8_t *input,
                   bool have_input, size_t blocks, uint8_t *output);

}  // namespace aes
}  // namespace zyncipher

#endif
