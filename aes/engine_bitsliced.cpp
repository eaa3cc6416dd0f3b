// SPDX-License-Identifier: MIT
// The bitsliced AES engine of the constant-time build (FIPS-197 with no
// table lookup): no branch and no memory address is made of key or data
// bytes, in the block transforms, the key expansion and the conversion to
// decryption keys alike.
//
// Two blocks go through the rounds together as eight 32-bit bit planes:
// plane b holds bit b of all 32 bytes, the byte in row r and column c of
// block k at bit 8r + 2c + k.  A row's bytes thus sit in one byte of each
// plane, so MixColumns reaches the next row by a rotation of 8 bits.
// SubBytes is the Boyar-Peralta circuit ("A depth-16 circuit for the AES
// S-box", 2011): 32 ANDs and 81 XORs per pass.  ShiftRows is never
// applied ("fixslicing", Adomnicai and Peyrin, TCHES 2021): after j
// rounds row r of the state stands j·r columns further than FIPS-197 has
// it, MixColumns and the round keys are taken in that arrangement, which
// repeats every four rounds, and the bytes are put in order once, when the
// state is stored.
//
// The records keep FIPS-197 round keys: each call turns the schedule into
// planes (both blocks the same, the columns arranged for the round that
// uses the key) on its stack and clears them before it returns.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "aes/aes_engine.hpp"
#include "aes/aes_internal.hpp"
#include "aes/key_expansion.hpp"

namespace zyncipher {
namespace aes {
namespace {

ZYN_AES_INLINE uint32_t ror(uint32_t x, unsigned n) {
  return (x >> (n & 31u)) | (x << ((32u - n) & 31u));
}

// The S-box without its constant: S(x) ^ 0x63 on eight planes in place
// (plane 7 is the most significant bit).  The constant is folded into the
// round keys instead (it passes ShiftRows and MixColumns unchanged: a
// column of four equal bytes is its own MixColumns).
ZYN_AES_INLINE void sbox_linear_out(uint32_t p[8]) {
  const uint32_t u0 = p[7], u1 = p[6], u2 = p[5], u3 = p[4];
  const uint32_t u4 = p[3], u5 = p[2], u6 = p[1], u7 = p[0];
  // Top linear layer.
  const uint32_t t1 = u0 ^ u3, t2 = u0 ^ u5, t3 = u0 ^ u6, t4 = u3 ^ u5;
  const uint32_t t5 = u4 ^ u6, t6 = t1 ^ t5, t7 = u1 ^ u2, t8 = u7 ^ t6;
  const uint32_t t9 = u7 ^ t7, t10 = t6 ^ t7, t11 = u1 ^ u5, t12 = u2 ^ u5;
  const uint32_t t13 = t3 ^ t4, t14 = t6 ^ t11, t15 = t5 ^ t11;
  const uint32_t t16 = t5 ^ t12, t17 = t9 ^ t16, t18 = u3 ^ u7;
  const uint32_t t19 = t7 ^ t18, t20 = t1 ^ t19, t21 = u6 ^ u7;
  const uint32_t t22 = t7 ^ t21, t23 = t2 ^ t22, t24 = t2 ^ t10;
  const uint32_t t25 = t20 ^ t17, t26 = t3 ^ t16, t27 = t1 ^ t12;
  // Inversion in GF(2^8) through GF(2^4).
  const uint32_t m1 = t13 & t6, m2 = t23 & t8, m3 = t14 ^ m1, m4 = t19 & u7;
  const uint32_t m5 = m4 ^ m1, m6 = t3 & t16, m7 = t22 & t9, m8 = t26 ^ m6;
  const uint32_t m9 = t20 & t17, m10 = m9 ^ m6, m11 = t1 & t15;
  const uint32_t m12 = t4 & t27, m13 = m12 ^ m11, m14 = t2 & t10;
  const uint32_t m15 = m14 ^ m11, m16 = m3 ^ m2, m17 = m5 ^ t24;
  const uint32_t m18 = m8 ^ m7, m19 = m10 ^ m15, m20 = m16 ^ m13;
  const uint32_t m21 = m17 ^ m15, m22 = m18 ^ m13, m23 = m19 ^ t25;
  const uint32_t m24 = m22 ^ m23, m25 = m22 & m20, m26 = m21 ^ m25;
  const uint32_t m27 = m20 ^ m21, m28 = m23 ^ m25, m29 = m28 & m27;
  const uint32_t m30 = m26 & m24, m31 = m20 & m23, m32 = m27 & m31;
  const uint32_t m33 = m27 ^ m25, m34 = m21 & m22, m35 = m24 & m34;
  const uint32_t m36 = m24 ^ m25, m37 = m21 ^ m29, m38 = m32 ^ m33;
  const uint32_t m39 = m23 ^ m30, m40 = m35 ^ m36, m41 = m38 ^ m40;
  const uint32_t m42 = m37 ^ m39, m43 = m37 ^ m38, m44 = m39 ^ m40;
  const uint32_t m45 = m42 ^ m41;
  const uint32_t m46 = m44 & t6, m47 = m40 & t8, m48 = m39 & u7;
  const uint32_t m49 = m43 & t16, m50 = m38 & t9, m51 = m37 & t17;
  const uint32_t m52 = m42 & t15, m53 = m45 & t27, m54 = m41 & t10;
  const uint32_t m55 = m44 & t13, m56 = m40 & t23, m57 = m39 & t19;
  const uint32_t m58 = m43 & t3, m59 = m38 & t22, m60 = m37 & t20;
  const uint32_t m61 = m42 & t1, m62 = m45 & t4, m63 = m41 & t2;
  // Bottom linear layer (the affine constant left out).
  const uint32_t l0 = m61 ^ m62, l1 = m50 ^ m56, l2 = m46 ^ m48;
  const uint32_t l3 = m47 ^ m55, l4 = m54 ^ m58, l5 = m49 ^ m61;
  const uint32_t l6 = m62 ^ l5, l7 = m46 ^ l3, l8 = m51 ^ m59;
  const uint32_t l9 = m52 ^ m53, l10 = m53 ^ l4, l11 = m60 ^ l2;
  const uint32_t l12 = m48 ^ m51, l13 = m50 ^ l0, l14 = m52 ^ m61;
  const uint32_t l15 = m55 ^ l1, l16 = m56 ^ l0, l17 = m57 ^ l1;
  const uint32_t l18 = m58 ^ l8, l19 = m63 ^ l4, l20 = l0 ^ l1;
  const uint32_t l21 = l1 ^ l7, l22 = l3 ^ l12, l23 = l18 ^ l2;
  const uint32_t l24 = l15 ^ l9, l25 = l6 ^ l10, l26 = l7 ^ l9;
  const uint32_t l27 = l8 ^ l10, l28 = l11 ^ l14, l29 = l11 ^ l17;
  p[7] = l6 ^ l24;
  p[6] = l16 ^ l26;
  p[5] = l19 ^ l28;
  p[4] = l6 ^ l21;
  p[3] = l20 ^ l22;
  p[2] = l25 ^ l29;
  p[1] = l13 ^ l27;
  p[0] = l6 ^ l23;
}

// The linear part of the inverse affine map of FIPS-197 5.3.2: bit i
// becomes bits i + 2, i + 5 and i + 7.  The inverse S-box is
// L(S(L(x) ^ 0x05)) ^ 0x05 with S the S-box above plus 0x63; L(0x63) is
// 0x05, so with 0x63 folded into the keys before it, it is L(S'(L(x))).
ZYN_AES_INLINE void inverse_linear(uint32_t p[8]) {
  const uint32_t y0 = p[0], y1 = p[1], y2 = p[2], y3 = p[3];
  const uint32_t y4 = p[4], y5 = p[5], y6 = p[6], y7 = p[7];
  p[0] = y2 ^ y5 ^ y7;
  p[1] = y3 ^ y6 ^ y0;
  p[2] = y4 ^ y7 ^ y1;
  p[3] = y5 ^ y0 ^ y2;
  p[4] = y6 ^ y1 ^ y3;
  p[5] = y7 ^ y2 ^ y4;
  p[6] = y0 ^ y3 ^ y5;
  p[7] = y1 ^ y4 ^ y6;
}

// Byte B of the result: byte B + Rows of x rotated right by Bits, that is
// every row moved up by Rows and every column moved left by Bits / 2
// (the two blocks' bits of a column stay together).
template <unsigned Rows, unsigned Bits>
ZYN_AES_INLINE uint32_t rows_cols(uint32_t x) {
  if (Bits == 0) return ror(x, 8 * Rows);
  constexpr uint32_t keep = 0x01010101u * (0xffu >> Bits);
  constexpr unsigned s = 8 * Rows + Bits - 8;
  return ror(x, s) ^ (ror(x ^ ror(x, 8), s) & keep);
}

// MixColumns on a state whose row r stands Offset·r columns on (mod 4):
// the byte one row down in the same FIPS-197 column is Offset columns
// further.  b = 2(a ^ a1) ^ a1 ^ (a2 ^ a3), planes doing the doubling.
template <unsigned Offset>
ZYN_AES_INLINE void mix_columns(uint32_t p[8]) {
  constexpr unsigned c1 = (2 * Offset) & 7, c2 = (4 * Offset) & 7;
  uint32_t a1[8], t[8];
  for (int i = 0; i < 8; ++i) {
    a1[i] = rows_cols<1, c1>(p[i]);
    t[i] = p[i] ^ a1[i];
  }
  p[0] = t[7] ^ a1[0] ^ rows_cols<2, c2>(t[0]);
  p[1] = t[0] ^ t[7] ^ a1[1] ^ rows_cols<2, c2>(t[1]);
  p[2] = t[1] ^ a1[2] ^ rows_cols<2, c2>(t[2]);
  p[3] = t[2] ^ t[7] ^ a1[3] ^ rows_cols<2, c2>(t[3]);
  p[4] = t[3] ^ t[7] ^ a1[4] ^ rows_cols<2, c2>(t[4]);
  p[5] = t[4] ^ a1[5] ^ rows_cols<2, c2>(t[5]);
  p[6] = t[5] ^ a1[6] ^ rows_cols<2, c2>(t[6]);
  p[7] = t[6] ^ a1[7] ^ rows_cols<2, c2>(t[7]);
}

// InvMixColumns as MixColumns after a ^= 4(a ^ a2): the inverse matrix is
// the forward one times circulant(5, 0, 4, 0).
template <unsigned Offset>
ZYN_AES_INLINE void inv_mix_columns(uint32_t p[8]) {
  constexpr unsigned c2 = (4 * Offset) & 7;
  uint32_t v[8];
  for (int i = 0; i < 8; ++i) v[i] = p[i] ^ rows_cols<2, c2>(p[i]);
  const uint32_t v67 = v[6] ^ v[7];
  p[0] ^= v[6];
  p[1] ^= v67;
  p[2] ^= v[0] ^ v[7];
  p[3] ^= v[1] ^ v[6];
  p[4] ^= v[2] ^ v67;
  p[5] ^= v[3] ^ v[7];
  p[6] ^= v[4];
  p[7] ^= v[5];
  mix_columns<Offset>(p);
}

ZYN_AES_INLINE void add_key(uint32_t p[8], const uint32_t k[8]) {
  for (int i = 0; i < 8; ++i) p[i] ^= k[i];
}

// Exchange step: swaps the bits of b under m with the bits of a under
// m << s.
ZYN_AES_INLINE void swap_bits(uint32_t &a, uint32_t &b, unsigned s,
                              uint32_t m) {
  const uint32_t t = ((a >> s) ^ b) & m;
  b ^= t;
  a ^= t << s;
}

// Column words w[2c + k] (column c of block k, row r in byte r) to planes
// and back: within every byte, bit b of word q changes places with bit q
// of word b, an 8 x 8 transposition done once per index bit.
ZYN_AES_INLINE void transpose(uint32_t w[8]) {
  for (int q = 0; q < 8; q += 2) swap_bits(w[q], w[q + 1], 1, 0x55555555u);
  for (int h = 0; h < 4; ++h) {
    const int q = (h & 1) | (h & 2) << 1;  // 0, 1, 4, 5
    swap_bits(w[q], w[q + 2], 2, 0x33333333u);
  }
  for (int q = 0; q < 4; ++q) swap_bits(w[q], w[q + 4], 4, 0x0f0f0f0fu);
}

// Column words with row r moved Offset·r columns on (round keys for a
// state in that arrangement), and back with -Offset.
template <unsigned Offset>
ZYN_AES_INLINE void move_rows(const uint32_t in[4], uint32_t out[4]) {
  for (unsigned c = 0; c < 4; ++c) {
    out[c] = (in[c] & 0x000000ffu) | (in[(c + 4 - Offset) & 3] & 0x0000ff00u) |
             (in[(c + 8 - 2 * Offset) & 3] & 0x00ff0000u) |
             (in[(c + 12 - 3 * Offset) & 3] & 0xff000000u);
  }
}

ZYN_AES_INLINE void move_rows(unsigned offset, const uint32_t in[4], uint32_t out[4]) {
  switch (offset & 3) {
    case 0: for (int c = 0; c < 4; ++c) out[c] = in[c]; break;
    case 1: move_rows<1>(in, out); break;
    case 2: move_rows<2>(in, out); break;
    default: move_rows<3>(in, out); break;
  }
}

// One call's round keys as planes: key i meets the state after i rounds
// (encrypting) or rounds - i rounds (decrypting).
struct PlaneKeys {
  uint32_t k[RIJNDAEL_MAX_ROUNDS + 1][8];
};

// rk: FIPS-197 round keys 0..rounds (decryption: the equivalent inverse
// cipher's).  0x63 goes into every key that is followed by (or, for
// decryption, precedes) an S-box layer, which is keys 1..rounds both ways.
void make_plane_keys(const uint32_t *rk, int rounds, bool decrypt,
                     PlaneKeys &pk) {
  for (int i = 0; i <= rounds; ++i) {
    const uint32_t col[4] = {rk_word(rk, 4 * i), rk_word(rk, 4 * i + 1),
                             rk_word(rk, 4 * i + 2), rk_word(rk, 4 * i + 3)};
    uint32_t moved[4];
    // The state after j rounds has row r j·r columns on when encrypting,
    // j·r columns back when decrypting.
    const int offset = decrypt ? i - rounds : i;
    move_rows(static_cast<unsigned>(offset) & 3u, col, moved);
    uint32_t *w = pk.k[i];
    for (int c = 0; c < 4; ++c) w[2 * c] = w[2 * c + 1] = moved[c];
    transpose(w);
    if (i != 0) {
      w[0] = ~w[0];
      w[1] = ~w[1];
      w[5] = ~w[5];
      w[6] = ~w[6];
    }
  }
}

// Clears what a call kept of the key on its stack; the empty asm with a
// memory clobber keeps the compiler from dropping the stores.
void wipe(void *p, size_t n) {
  memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

template <unsigned Offset>
ZYN_AES_INLINE void encrypt_round(uint32_t p[8], const uint32_t k[8]) {
  sbox_linear_out(p);
  mix_columns<Offset>(p);
  add_key(p, k);
}

template <unsigned Offset>
ZYN_AES_INLINE void decrypt_round(uint32_t p[8], const uint32_t k[8]) {
  inverse_linear(p);
  sbox_linear_out(p);
  inverse_linear(p);
  inv_mix_columns<Offset>(p);
  add_key(p, k);
}

// The rounds on two blocks in planes, 1..14 of them.  Round j's state is
// j columns on per row (encrypting), -j (decrypting): the offset of the
// round is j mod 4.
ZYN_AES_OUTLINE void encrypt_planes(const PlaneKeys &pk, int rounds, uint32_t p[8]) {
  add_key(p, pk.k[0]);
  for (int j = 1; j < rounds; ++j) {
    switch (j & 3) {
      case 0: encrypt_round<0>(p, pk.k[j]); break;
      case 1: encrypt_round<1>(p, pk.k[j]); break;
      case 2: encrypt_round<2>(p, pk.k[j]); break;
      default: encrypt_round<3>(p, pk.k[j]); break;
    }
  }
  sbox_linear_out(p);
  add_key(p, pk.k[rounds]);
}

ZYN_AES_OUTLINE void decrypt_planes(const PlaneKeys &pk, int rounds, uint32_t p[8]) {
  add_key(p, pk.k[rounds]);
  for (int j = 1; j < rounds; ++j) {
    switch (-j & 3) {
      case 0: decrypt_round<0>(p, pk.k[rounds - j]); break;
      case 1: decrypt_round<1>(p, pk.k[rounds - j]); break;
      case 2: decrypt_round<2>(p, pk.k[rounds - j]); break;
      default: decrypt_round<3>(p, pk.k[rounds - j]); break;
    }
  }
  inverse_linear(p);
  sbox_linear_out(p);
  inverse_linear(p);
  add_key(p, pk.k[0]);
}

// Two blocks as column words through the cipher (a single block rides in
// lane 0), FIPS-197 byte order restored at the end.
ZYN_AES_INLINE void run_planes(const PlaneKeys &pk, int rounds, bool decrypt,
                               State (&s)[2]) {
  uint32_t p[8] = {s[0].s0, s[1].s0, s[0].s1, s[1].s1,
                   s[0].s2, s[1].s2, s[0].s3, s[1].s3};
  transpose(p);
  if (decrypt) {
    decrypt_planes(pk, rounds, p);
  } else {
    encrypt_planes(pk, rounds, p);
  }
  transpose(p);
  // Row r now stands rounds·r columns on (back when decrypting).
  const unsigned offset = static_cast<unsigned>(decrypt ? -rounds : rounds) & 3u;
  for (int k = 0; k < 2; ++k) {
    const uint32_t col[4] = {p[k], p[2 + k], p[4 + k], p[6 + k]};
    uint32_t out[4];
    move_rows(-offset & 3u, col, out);
    s[k] = State{out[0], out[1], out[2], out[3]};
  }
}

}  // namespace

// see aes_engine.hpp
void bs_encrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                    const uint8_t *in, size_t blocks, uint8_t *out) {
  if (rounds < 1 || rounds > RIJNDAEL_MAX_ROUNDS) return;
  PlaneKeys pk;
  make_plane_keys(rk, rounds, false, pk);
  if (iv == nullptr) {
    for (; blocks >= 2; blocks -= 2, in += 32, out += 32) {
      State s[2] = {load_block(in), load_block(in + 16)};
      run_planes(pk, rounds, false, s);
      store_block(out, s[0]);
      store_block(out + 16, s[1]);
    }
    if (blocks != 0) {
      State s[2] = {load_block(in), State{0, 0, 0, 0}};
      run_planes(pk, rounds, false, s);
      store_block(out, s[0]);
    }
  } else {
    State v = load_block(iv);
    for (; blocks != 0; --blocks, in += 16, out += 16) {
      State s[2] = {xor_state(load_block(in), v), State{0, 0, 0, 0}};
      run_planes(pk, rounds, false, s);
      store_block(out, s[0]);
      v = s[0];
    }
  }
  wipe(&pk, sizeof pk);
}

// see aes_engine.hpp
void bs_decrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                    const uint8_t *in, size_t blocks, uint8_t *out) {
  if (rounds < 1 || rounds > RIJNDAEL_MAX_ROUNDS) return;
  PlaneKeys pk;
  make_plane_keys(rk, rounds, true, pk);
  const bool cbc = iv != nullptr;
  State v = cbc ? load_block(iv) : State{0, 0, 0, 0};
  for (; blocks != 0; blocks -= blocks >= 2 ? 2 : 1) {
    const bool two = blocks >= 2;
    const State c0 = load_block(in);
    const State c1 = two ? load_block(in + 16) : State{0, 0, 0, 0};
    State s[2] = {c0, c1};
    run_planes(pk, rounds, true, s);
    store_block(out, xor_state(s[0], v));
    if (two) store_block(out + 16, cbc ? xor_state(s[1], c0) : s[1]);
    if (cbc) v = two ? c1 : c0;
    in += two ? 32 : 16;
    out += two ? 32 : 16;
  }
  wipe(&pk, sizeof pk);
}

namespace {

// SubWord on a column word: bit b of the four bytes in bits b, b + 8,
// b + 16, b + 24 of plane b (the other bits are don't-cares), through the
// same circuit.
uint32_t ct_sub_word(uint32_t w) {
  uint32_t p[8];
  for (unsigned b = 0; b < 8; ++b) p[b] = w >> b;
  sbox_linear_out(p);
  uint32_t r = 0;
  for (unsigned b = 0; b < 8; ++b) r |= (p[b] & 0x01010101u) << b;
  return r ^ 0x63636363u;
}

struct BitslicedSub {
  static uint32_t sub_rot_word(uint32_t w) { return ct_sub_word(ror(w, 8)); }
  static uint32_t sub_word(uint32_t w) { return ct_sub_word(w); }
};

// Multiplication by x of the four bytes of a word (FIPS-197 4.2.1).
ZYN_AES_INLINE uint32_t xtime_word(uint32_t x) {
  const uint32_t h = x & 0x80808080u;
  return ((x & 0x7f7f7f7fu) << 1) ^ (h >> 7) ^ (h >> 6) ^ (h >> 4) ^ (h >> 3);
}

// InvMixColumns on a column word, as in inv_mix_columns above.
ZYN_AES_INLINE uint32_t inv_mix_word(uint32_t a) {
  const uint32_t u = a ^ xtime_word(xtime_word(a ^ ror(a, 16)));
  const uint32_t t = u ^ ror(u, 8);
  return xtime_word(t) ^ ror(u, 8) ^ ror(t, 16);
}

}  // namespace

// see aes_engine.hpp
void bs_expand(const uint8_t *key, uint32_t *rk, int rounds) {
  expand_key<BitslicedSub>(key, rk, rounds);
}

// see aes_engine.hpp
void bs_enc_to_dec(uint32_t *rk, int rounds) {
  if (rounds < 2 || rounds > RIJNDAEL_MAX_ROUNDS) return;
  for (int i = 4; i < 4 * rounds; ++i) rk_set(rk, i, inv_mix_word(rk_word(rk, i)));
}

// see aes_engine.hpp
void bs_cfb1(const uint32_t *rk, int rounds, const uint8_t *iv,
             const uint8_t *in, size_t bytes, uint8_t *out, bool encrypt) {
  if (rounds < 1 || rounds > RIJNDAEL_MAX_ROUNDS) return;
  PlaneKeys pk;
  make_plane_keys(rk, rounds, false, pk);
  cfb1_bits([&pk, rounds](const uint8_t *reg, uint8_t *o) {
    State s[2] = {load_block(reg), State{0, 0, 0, 0}};
    run_planes(pk, rounds, false, s);
    store_block(o, s[0]);
  }, iv, in, bytes, out, encrypt);
  wipe(&pk, sizeof pk);
}

// see aes_engine.hpp
const Engine kBitslicedEngine = {"bitsliced",    bs_expand,      bs_enc_to_dec,
                                 nullptr,        bs_encrypt_run, bs_decrypt_run,
                                 bs_cfb1};

}  // namespace aes
}  // namespace zyncipher
