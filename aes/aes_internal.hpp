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

#if defined(__GNUC__)
#define ZYN_AES_INLINE inline __attribute__((always_inline))
#else
#define ZYN_AES_INLINE inline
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

// S[x] is byte 1 of kEnc[0][x]: read in place, as a byte at 4x + 1 (4x + 2
// on a big-endian host), so that encryption touches only the 4 KB of
// encryption tables.  A 4-byte element type with a byte view keeps the
// index scaling of the word tables.
struct SboxInEnc {
  const unsigned char *p;  // byte 1 of entry 0
};
ZYN_AES_INLINE SboxInEnc sbox_in_enc(const uint32_t *e0) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return SboxInEnc{reinterpret_cast<const unsigned char *>(e0) + 2};
#else
  return SboxInEnc{reinterpret_cast<const unsigned char *>(e0) + 1};
#endif
}
ZYN_AES_INLINE uint32_t sb_at(SboxInEnc sb, size_t x) { return sb.p[4 * x]; }
ZYN_AES_INLINE uint32_t sb0(SboxInEnc sb, uint32_t w) { return sb_at(sb, w & 0xffu); }
ZYN_AES_INLINE uint32_t sb3(SboxInEnc sb, uint32_t w) { return sb_at(sb, w >> 24); }
#if defined(__GNUC__) && defined(__arm__)
// Byte offset of entry (masked >> shift) is masked >> (shift - 2).
ZYN_AES_INLINE uint32_t sb_mid(SboxInEnc sb, uint32_t masked, int shift) {
  __asm__("" : "+r"(masked));
  return sb.p[masked >> (shift - 2)];
}
ZYN_AES_INLINE uint32_t sb1(SboxInEnc sb, uint32_t w) { return sb_mid(sb, w & 0xff00u, 8); }
ZYN_AES_INLINE uint32_t sb2(SboxInEnc sb, uint32_t w) { return sb_mid(sb, w & 0xff0000u, 16); }
#else
ZYN_AES_INLINE uint32_t sb1(SboxInEnc sb, uint32_t w) {
  return sb_at(sb, byte1_index(w));
}
ZYN_AES_INLINE uint32_t sb2(SboxInEnc sb, uint32_t w) { return sb_at(sb, (w >> 16) & 0xffu); }
#endif

// The four row tables of a family, as the round macros name them: on ARM
// four pointers kept in registers (register-offset loads take no
// displacement); elsewhere one base with constant displacements, which
// leaves registers for the state.
#if defined(__arm__)
#define ZYN_AES_TABLES(T, family)                                             \
  const uint32_t *const T##0 = (family)[0], *const T##1 = (family)[1],        \
                        *const T##2 = (family)[2], *const T##3 = (family)[3]
#define ZYN_AES_ROW(T, k) T##k
#else
#define ZYN_AES_TABLES(T, family) const uint32_t *const T##0 = (family)[0]
#define ZYN_AES_ROW(T, k) (T##0 + 256 * (k))
#endif

// One full encryption round (SubBytes, ShiftRows, MixColumns,
// AddRoundKey) with round key k[0..3] (column words) and the encryption
// tables e.
#define ZYN_AES_EROUND(t, s, k)                                               \
  do {                                                                        \
    (t).s0 = look0(ZYN_AES_ROW(e, 0), (s).s0) ^ look1(ZYN_AES_ROW(e, 1), (s).s1) ^ look2(ZYN_AES_ROW(e, 2), (s).s2) ^      \
             look3(ZYN_AES_ROW(e, 3), (s).s3) ^ rk_word(k, 0);                               \
    (t).s1 = look0(ZYN_AES_ROW(e, 0), (s).s1) ^ look1(ZYN_AES_ROW(e, 1), (s).s2) ^ look2(ZYN_AES_ROW(e, 2), (s).s3) ^      \
             look3(ZYN_AES_ROW(e, 3), (s).s0) ^ rk_word(k, 1);                               \
    (t).s2 = look0(ZYN_AES_ROW(e, 0), (s).s2) ^ look1(ZYN_AES_ROW(e, 1), (s).s3) ^ look2(ZYN_AES_ROW(e, 2), (s).s0) ^      \
             look3(ZYN_AES_ROW(e, 3), (s).s1) ^ rk_word(k, 2);                               \
    (t).s3 = look0(ZYN_AES_ROW(e, 0), (s).s3) ^ look1(ZYN_AES_ROW(e, 1), (s).s0) ^ look2(ZYN_AES_ROW(e, 2), (s).s1) ^      \
             look3(ZYN_AES_ROW(e, 3), (s).s2) ^ rk_word(k, 3);                               \
  } while (0)

// One full decryption round of the equivalent inverse cipher (InvShiftRows,
// InvSubBytes, InvMixColumns, XOR with a converted round key).
#define ZYN_AES_DROUND(t, s, k)                                               \
  do {                                                                        \
    (t).s0 = look0(ZYN_AES_ROW(d, 0), (s).s0) ^ look1(ZYN_AES_ROW(d, 1), (s).s3) ^ look2(ZYN_AES_ROW(d, 2), (s).s2) ^      \
             look3(ZYN_AES_ROW(d, 3), (s).s1) ^ rk_word(k, 0);                               \
    (t).s1 = look0(ZYN_AES_ROW(d, 0), (s).s1) ^ look1(ZYN_AES_ROW(d, 1), (s).s0) ^ look2(ZYN_AES_ROW(d, 2), (s).s3) ^      \
             look3(ZYN_AES_ROW(d, 3), (s).s2) ^ rk_word(k, 1);                               \
    (t).s2 = look0(ZYN_AES_ROW(d, 0), (s).s2) ^ look1(ZYN_AES_ROW(d, 1), (s).s1) ^ look2(ZYN_AES_ROW(d, 2), (s).s0) ^      \
             look3(ZYN_AES_ROW(d, 3), (s).s3) ^ rk_word(k, 2);                               \
    (t).s3 = look0(ZYN_AES_ROW(d, 0), (s).s3) ^ look1(ZYN_AES_ROW(d, 1), (s).s2) ^ look2(ZYN_AES_ROW(d, 2), (s).s1) ^      \
             look3(ZYN_AES_ROW(d, 3), (s).s0) ^ rk_word(k, 3);                               \
  } while (0)

// Rounds 1..R of the cipher on a state that already holds the XOR with
// round key 0.  rk points at round key 0; 1 <= rounds <= 14.  The S-box
// value of the final round is byte 1 of kEnc[0], so encryption reads only
// the encryption tables.
// Final round: row i of column j is S[byte i of s_(j+i)], S[x] being
// byte 1 of e0[x]; k is round key R.
ZYN_AES_INLINE State enc_final(const State &s, const uint32_t *e0, const uint32_t *k) {
  State t;
  const SboxInEnc sb = sbox_in_enc(e0);
  t.s0 = (sb0(sb, s.s0) | sb1(sb, s.s1) << 8 | sb2(sb, s.s2) << 16 | sb3(sb, s.s3) << 24) ^
         rk_word(k, 0);
  t.s1 = (sb0(sb, s.s1) | sb1(sb, s.s2) << 8 | sb2(sb, s.s3) << 16 | sb3(sb, s.s0) << 24) ^
         rk_word(k, 1);
  t.s2 = (sb0(sb, s.s2) | sb1(sb, s.s3) << 8 | sb2(sb, s.s0) << 16 | sb3(sb, s.s1) << 24) ^
         rk_word(k, 2);
  t.s3 = (sb0(sb, s.s3) | sb1(sb, s.s0) << 8 | sb2(sb, s.s1) << 16 | sb3(sb, s.s2) << 24) ^
         rk_word(k, 3);
  return t;
}

// With odd_full, rounds is even (every AES key size) and one full round
// precedes the pairs; otherwise rounds is odd.
template <bool odd_full>
ZYN_AES_INLINE State encrypt_rounds_n(State s, const uint32_t *rk, int rounds) {
  ZYN_AES_TABLES(e, kEnc);
  State t;
  const uint32_t *k = rk + 4;
  const uint32_t *const last = rk + 4 * rounds;
  if (odd_full) {
    ZYN_AES_EROUND(t, s, k);
    s = t;
    k += 4;
  }
  for (; k != last; k += 8) {
    ZYN_AES_EROUND(t, s, k);
    ZYN_AES_EROUND(s, t, k + 4);
  }
  return enc_final(s, e0, k);
}

// Rounds R-1..0 of the equivalent inverse cipher on a state that already
// holds the XOR with round key R.  rk points at round key 0.
// Final round of the inverse cipher: row i of column j is
// IS[byte i of s_(j-i)], then round key 0.
ZYN_AES_INLINE State dec_final(const State &s, const uint32_t *rk) {
  State t;
  const uint8_t *is = kInvSbox;
  t.s0 = (static_cast<uint32_t>(look0(is, s.s0)) | static_cast<uint32_t>(look1(is, s.s3)) << 8 |
          static_cast<uint32_t>(look2(is, s.s2)) << 16 |
          static_cast<uint32_t>(look3(is, s.s1)) << 24) ^
         rk_word(rk, 0);
  t.s1 = (static_cast<uint32_t>(look0(is, s.s1)) | static_cast<uint32_t>(look1(is, s.s0)) << 8 |
          static_cast<uint32_t>(look2(is, s.s3)) << 16 |
          static_cast<uint32_t>(look3(is, s.s2)) << 24) ^
         rk_word(rk, 1);
  t.s2 = (static_cast<uint32_t>(look0(is, s.s2)) | static_cast<uint32_t>(look1(is, s.s1)) << 8 |
          static_cast<uint32_t>(look2(is, s.s0)) << 16 |
          static_cast<uint32_t>(look3(is, s.s3)) << 24) ^
         rk_word(rk, 2);
  t.s3 = (static_cast<uint32_t>(look0(is, s.s3)) | static_cast<uint32_t>(look1(is, s.s2)) << 8 |
          static_cast<uint32_t>(look2(is, s.s1)) << 16 |
          static_cast<uint32_t>(look3(is, s.s0)) << 24) ^
         rk_word(rk, 3);
  return t;
}

template <bool odd_full>
ZYN_AES_INLINE State decrypt_rounds_n(State s, const uint32_t *rk, int rounds) {
  ZYN_AES_TABLES(d, kDec);
  State t;
  const uint32_t *k = rk + 4 * (rounds - 1);
  if (odd_full) {
    ZYN_AES_DROUND(t, s, k);
    s = t;
    k -= 4;
  }
  for (; k != rk; k -= 8) {
    ZYN_AES_DROUND(t, s, k);
    ZYN_AES_DROUND(s, t, k - 4);
  }
  return dec_final(s, rk);
}

// Two independent blocks through the even-round path at once: the two
// dependency chains interleave, which out-of-order cores overlap.
ZYN_AES_INLINE void encrypt_rounds2(State &a, State &b, const uint32_t *rk, int rounds) {
  ZYN_AES_TABLES(e, kEnc);
  State ta, tb;
  const uint32_t *k = rk + 4;
  const uint32_t *const last = rk + 4 * rounds;
  ZYN_AES_EROUND(ta, a, k);
  ZYN_AES_EROUND(tb, b, k);
  for (k += 4; k != last; k += 8) {
    ZYN_AES_EROUND(a, ta, k);
    ZYN_AES_EROUND(b, tb, k);
    ZYN_AES_EROUND(ta, a, k + 4);
    ZYN_AES_EROUND(tb, b, k + 4);
  }
  a = enc_final(ta, e0, k);
  b = enc_final(tb, e0, k);
}

ZYN_AES_INLINE void decrypt_rounds2(State &a, State &b, const uint32_t *rk, int rounds) {
  ZYN_AES_TABLES(d, kDec);
  State ta, tb;
  const uint32_t *k = rk + 4 * (rounds - 1);
  ZYN_AES_DROUND(ta, a, k);
  ZYN_AES_DROUND(tb, b, k);
  for (k -= 4; k != rk; k -= 8) {
    ZYN_AES_DROUND(a, ta, k);
    ZYN_AES_DROUND(b, tb, k);
    ZYN_AES_DROUND(ta, a, k - 4);
    ZYN_AES_DROUND(tb, b, k - 4);
  }
  a = dec_final(ta, rk);
  b = dec_final(tb, rk);
}

// Round counts of no AES key size (odd ones), out of line.
State encrypt_rounds_odd(State s, const uint32_t *rk, int rounds);
State decrypt_rounds_odd(State s, const uint32_t *rk, int rounds);

ZYN_AES_INLINE State encrypt_rounds(State s, const uint32_t *rk, int rounds) {
  if ((rounds & 1) != 0) return encrypt_rounds_odd(s, rk, rounds);
  return encrypt_rounds_n<true>(s, rk, rounds);
}

ZYN_AES_INLINE State decrypt_rounds(State s, const uint32_t *rk, int rounds) {
  if ((rounds & 1) != 0) return decrypt_rounds_odd(s, rk, rounds);
  return decrypt_rounds_n<true>(s, rk, rounds);
}

// Block transforms for the mode loops, chosen once per call: the inlined
// even-round path (every AES key size), or the out-of-line odd one.
struct EvenRounds {
  ZYN_AES_INLINE static State enc(State s, const uint32_t *rk, int rounds) {
    return encrypt_rounds_n<true>(s, rk, rounds);
  }
  ZYN_AES_INLINE static State dec(State s, const uint32_t *rk, int rounds) {
    return decrypt_rounds_n<true>(s, rk, rounds);
  }
  ZYN_AES_INLINE static void enc2(State &a, State &b, const uint32_t *rk, int rounds) {
    encrypt_rounds2(a, b, rk, rounds);
  }
  ZYN_AES_INLINE static void dec2(State &a, State &b, const uint32_t *rk, int rounds) {
    decrypt_rounds2(a, b, rk, rounds);
  }
};
struct OddRounds {
  static State enc(State s, const uint32_t *rk, int rounds) {
    return encrypt_rounds_odd(s, rk, rounds);
  }
  static State dec(State s, const uint32_t *rk, int rounds) {
    return decrypt_rounds_odd(s, rk, rounds);
  }
  static void enc2(State &a, State &b, const uint32_t *rk, int rounds) {
    a = encrypt_rounds_odd(a, rk, rounds);
    b = encrypt_rounds_odd(b, rk, rounds);
  }
  static void dec2(State &a, State &b, const uint32_t *rk, int rounds) {
    a = decrypt_rounds_odd(a, rk, rounds);
    b = decrypt_rounds_odd(b, rk, rounds);
  }
};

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

// Whole-block mode runs shared by rijndael_blockEncrypt/Decrypt and the
// AES descriptors' block operation, so that neither computes a length in bits it cannot hold.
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

}  // namespace aes
}  // namespace zyncipher

#endif
