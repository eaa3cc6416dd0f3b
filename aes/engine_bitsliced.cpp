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
// uses the key) on its stack.  Every run of the engine does its work in a
// function of its own and then clears the stack that function used (the
// plane keys, the states, what the compiler spilled in the rounds), once
// per call.
//
// On 32-bit ARM (ARMv5TE and later) the rounds over the planes are in
// assembly, generated from these circuits (engine_bitsliced_arm.hpp); the
// planes, the plane keys and everything around the rounds stay here.
#include <stddef.h>
#include <stdint.h>

#include "aes/aes_block.hpp"
#include "aes/aes_engine.hpp"
#include "aes/engine_bitsliced.hpp"
#include "aes/engine_bitsliced_arm.hpp"
#include "aes/key_expansion.hpp"
#include "aes/mode_cfb1.hpp"
#include "cipher/wipe.hpp"

namespace zyncipher {
namespace aes {
namespace {

ZYN_AES_INLINE uint32_t ror(uint32_t x, unsigned n) {
  return (x >> (n & 31u)) | (x << ((32u - n) & 31u));
}

// SubBytes on eight planes, plane 7 holding the most significant bit: the
// Boyar-Peralta circuit in its three layers.  The S-box's constant 0x63
// is left out and folded into the round keys instead (it passes
// ShiftRows and MixColumns unchanged: a column of four equal bytes is its
// own MixColumns).
//
// The inverse S-box shares the middle layer: with L the linear part of
// the inverse affine map of FIPS-197 5.3.2 (bit i of L(y) is bits i + 2,
// i + 5 and i + 7 of y), InvSubBytes(x) = L(S(L(x) ^ 0x05)) ^ 0x05 with S
// the S-box above plus 0x63; L(0x63) is 0x05, so with 0x63 folded into
// the keys before it, it is L(S'(L(x))).  Its top and bottom layers are
// the forward ones composed with L, their XORs shared by a greedy
// common-subexpression search (Paar's method): 31 and 35 XORs against 23
// and 38 forward.  The static_assert below checks both circuits on every
// byte.
// The 22 linear forms of the input that the middle layer reads.
struct SboxTop {
  uint32_t t1, t2, t3, t4, t6, t8, t9, t10, t13, t14, t15, t16, t17, t19, t20, t22, t23, t24, t25, t26, t27, u7;
};

// The eighteen products the bottom layer combines.
struct SboxProducts {
  uint32_t m46, m47, m48, m49, m50, m51, m52, m53, m54, m55, m56, m57, m58, m59, m60, m61, m62, m63;
};

// Top linear layer of the S-box, on planes p (plane 7 the most significant bit).
ZYN_AES_INLINE constexpr SboxTop sbox_top(const uint32_t p[8]) {
  const uint32_t u0 = p[7];
  const uint32_t u1 = p[6];
  const uint32_t u2 = p[5];
  const uint32_t u3 = p[4];
  const uint32_t u4 = p[3];
  const uint32_t u5 = p[2];
  const uint32_t u6 = p[1];
  const uint32_t u7 = p[0];
  const uint32_t t1 = u0 ^ u3;
  const uint32_t t2 = u0 ^ u5;
  const uint32_t t3 = u0 ^ u6;
  const uint32_t t4 = u3 ^ u5;
  const uint32_t t5 = u4 ^ u6;
  const uint32_t t6 = t1 ^ t5;
  const uint32_t t7 = u1 ^ u2;
  const uint32_t t8 = u7 ^ t6;
  const uint32_t t9 = u7 ^ t7;
  const uint32_t t10 = t6 ^ t7;
  const uint32_t t11 = u1 ^ u5;
  const uint32_t t12 = u2 ^ u5;
  const uint32_t t13 = t3 ^ t4;
  const uint32_t t14 = t6 ^ t11;
  const uint32_t t15 = t5 ^ t11;
  const uint32_t t16 = t5 ^ t12;
  const uint32_t t17 = t9 ^ t16;
  const uint32_t t18 = u3 ^ u7;
  const uint32_t t19 = t7 ^ t18;
  const uint32_t t20 = t1 ^ t19;
  const uint32_t t21 = u6 ^ u7;
  const uint32_t t22 = t7 ^ t21;
  const uint32_t t23 = t2 ^ t22;
  const uint32_t t24 = t2 ^ t10;
  const uint32_t t25 = t20 ^ t17;
  const uint32_t t26 = t3 ^ t16;
  const uint32_t t27 = t1 ^ t12;
  return SboxTop{t1, t2, t3, t4, t6, t8, t9, t10, t13, t14, t15, t16, t17, t19, t20, t22, t23, t24, t25, t26, t27, u7};
}

// The same for the inverse S-box: the forms of L(p), with the XORs shared.
ZYN_AES_INLINE constexpr SboxTop inv_sbox_top(const uint32_t p[8]) {
  const uint32_t y0 = p[0];
  const uint32_t y1 = p[1];
  const uint32_t y2 = p[2];
  const uint32_t y3 = p[3];
  const uint32_t y4 = p[4];
  const uint32_t y5 = p[5];
  const uint32_t y6 = p[6];
  const uint32_t y7 = p[7];
  const uint32_t z8 = y0 ^ y6;
  const uint32_t z9 = y1 ^ z8;
  const uint32_t z10 = y3 ^ y4;
  const uint32_t z11 = y2 ^ y7;
  const uint32_t z12 = y4 ^ y5;
  const uint32_t z13 = y6 ^ y7;
  const uint32_t z14 = y0 ^ z10;
  const uint32_t z15 = y3 ^ z9;
  const uint32_t z16 = y4 ^ z9;
  const uint32_t t1 = z10;
  const uint32_t t2 = z13;
  const uint32_t t3 = y1 ^ z14;
  const uint32_t t4 = z10 ^ z13;
  const uint32_t t6 = y2 ^ y6 ^ z12;
  const uint32_t t8 = y4 ^ z13;
  const uint32_t t9 = z14;
  const uint32_t t10 = y3 ^ y7 ^ z8;
  const uint32_t t13 = y7 ^ z9;
  const uint32_t t14 = z11 ^ z15;
  const uint32_t t15 = z11 ^ z16;
  const uint32_t t16 = y1 ^ y3 ^ y5 ^ y6;
  const uint32_t t17 = z9 ^ z12;
  const uint32_t t19 = z16;
  const uint32_t t20 = z15;
  const uint32_t t22 = y4 ^ y6;
  const uint32_t t23 = y4 ^ y7;
  const uint32_t t24 = y0 ^ y3;
  const uint32_t t25 = y5 ^ z10;
  const uint32_t t26 = z8 ^ z12;
  const uint32_t t27 = y1 ^ y2 ^ z10;
  const uint32_t u7 = y5 ^ z11;
  return SboxTop{t1, t2, t3, t4, t6, t8, t9, t10, t13, t14, t15, t16, t17, t19, t20, t22, t23, t24, t25, t26, t27, u7};
}

// Middle layer: the inversion in GF(2^8), through GF(2^4).
ZYN_AES_INLINE constexpr SboxProducts sbox_middle(const SboxTop &x) {
  const auto [t1, t2, t3, t4, t6, t8, t9, t10, t13, t14, t15, t16, t17, t19,
      t20, t22, t23, t24, t25, t26, t27, u7] = x;
  const uint32_t m1 = t13 & t6;
  const uint32_t m2 = t23 & t8;
  const uint32_t m3 = t14 ^ m1;
  const uint32_t m4 = t19 & u7;
  const uint32_t m5 = m4 ^ m1;
  const uint32_t m6 = t3 & t16;
  const uint32_t m7 = t22 & t9;
  const uint32_t m8 = t26 ^ m6;
  const uint32_t m9 = t20 & t17;
  const uint32_t m10 = m9 ^ m6;
  const uint32_t m11 = t1 & t15;
  const uint32_t m12 = t4 & t27;
  const uint32_t m13 = m12 ^ m11;
  const uint32_t m14 = t2 & t10;
  const uint32_t m15 = m14 ^ m11;
  const uint32_t m16 = m3 ^ m2;
  const uint32_t m17 = m5 ^ t24;
  const uint32_t m18 = m8 ^ m7;
  const uint32_t m19 = m10 ^ m15;
  const uint32_t m20 = m16 ^ m13;
  const uint32_t m21 = m17 ^ m15;
  const uint32_t m22 = m18 ^ m13;
  const uint32_t m23 = m19 ^ t25;
  const uint32_t m24 = m22 ^ m23;
  const uint32_t m25 = m22 & m20;
  const uint32_t m26 = m21 ^ m25;
  const uint32_t m27 = m20 ^ m21;
  const uint32_t m28 = m23 ^ m25;
  const uint32_t m29 = m28 & m27;
  const uint32_t m30 = m26 & m24;
  const uint32_t m31 = m20 & m23;
  const uint32_t m32 = m27 & m31;
  const uint32_t m33 = m27 ^ m25;
  const uint32_t m34 = m21 & m22;
  const uint32_t m35 = m24 & m34;
  const uint32_t m36 = m24 ^ m25;
  const uint32_t m37 = m21 ^ m29;
  const uint32_t m38 = m32 ^ m33;
  const uint32_t m39 = m23 ^ m30;
  const uint32_t m40 = m35 ^ m36;
  const uint32_t m41 = m38 ^ m40;
  const uint32_t m42 = m37 ^ m39;
  const uint32_t m43 = m37 ^ m38;
  const uint32_t m44 = m39 ^ m40;
  const uint32_t m45 = m42 ^ m41;
  const uint32_t m46 = m44 & t6;
  const uint32_t m47 = m40 & t8;
  const uint32_t m48 = m39 & u7;
  const uint32_t m49 = m43 & t16;
  const uint32_t m50 = m38 & t9;
  const uint32_t m51 = m37 & t17;
  const uint32_t m52 = m42 & t15;
  const uint32_t m53 = m45 & t27;
  const uint32_t m54 = m41 & t10;
  const uint32_t m55 = m44 & t13;
  const uint32_t m56 = m40 & t23;
  const uint32_t m57 = m39 & t19;
  const uint32_t m58 = m43 & t3;
  const uint32_t m59 = m38 & t22;
  const uint32_t m60 = m37 & t20;
  const uint32_t m61 = m42 & t1;
  const uint32_t m62 = m45 & t4;
  const uint32_t m63 = m41 & t2;
  return SboxProducts{m46, m47, m48, m49, m50, m51, m52, m53, m54, m55, m56, m57, m58, m59, m60, m61, m62, m63};
}

// Bottom linear layer: S(x) ^ 0x63 into planes p.
ZYN_AES_INLINE constexpr void sbox_bottom(const SboxProducts &x, uint32_t p[8]) {
  const auto [m46, m47, m48, m49, m50, m51, m52, m53, m54, m55, m56, m57, m58,
      m59, m60, m61, m62, m63] = x;
  const uint32_t l0 = m61 ^ m62;
  const uint32_t l1 = m50 ^ m56;
  const uint32_t l2 = m46 ^ m48;
  const uint32_t l3 = m47 ^ m55;
  const uint32_t l4 = m54 ^ m58;
  const uint32_t l5 = m49 ^ m61;
  const uint32_t l6 = m62 ^ l5;
  const uint32_t l7 = m46 ^ l3;
  const uint32_t l8 = m51 ^ m59;
  const uint32_t l9 = m52 ^ m53;
  const uint32_t l10 = m53 ^ l4;
  const uint32_t l11 = m60 ^ l2;
  const uint32_t l12 = m48 ^ m51;
  const uint32_t l13 = m50 ^ l0;
  const uint32_t l14 = m52 ^ m61;
  const uint32_t l15 = m55 ^ l1;
  const uint32_t l16 = m56 ^ l0;
  const uint32_t l17 = m57 ^ l1;
  const uint32_t l18 = m58 ^ l8;
  const uint32_t l19 = m63 ^ l4;
  const uint32_t l20 = l0 ^ l1;
  const uint32_t l21 = l1 ^ l7;
  const uint32_t l22 = l3 ^ l12;
  const uint32_t l23 = l18 ^ l2;
  const uint32_t l24 = l15 ^ l9;
  const uint32_t l25 = l6 ^ l10;
  const uint32_t l26 = l7 ^ l9;
  const uint32_t l27 = l8 ^ l10;
  const uint32_t l28 = l11 ^ l14;
  const uint32_t l29 = l11 ^ l17;
  p[7] = l6 ^ l24;
  p[6] = l16 ^ l26;
  p[5] = l19 ^ l28;
  p[4] = l6 ^ l21;
  p[3] = l20 ^ l22;
  p[2] = l25 ^ l29;
  p[1] = l13 ^ l27;
  p[0] = l6 ^ l23;
}

// The same followed by L, with the XORs shared.
ZYN_AES_INLINE constexpr void inv_sbox_bottom(const SboxProducts &x, uint32_t p[8]) {
  const auto [m46, m47, m48, m49, m50, m51, m52, m53, m54, m55, m56, m57, m58,
      m59, m60, m61, m62, m63] = x;
  const uint32_t z18 = m52 ^ m61;
  const uint32_t z19 = m58 ^ z18;
  const uint32_t z20 = m59 ^ z19;
  const uint32_t z21 = m54 ^ m62;
  const uint32_t z22 = m46 ^ z20;
  const uint32_t z23 = m47 ^ m50;
  const uint32_t z24 = m48 ^ m56;
  const uint32_t z25 = m49 ^ m60;
  const uint32_t z26 = m49 ^ z20;
  const uint32_t z27 = m50 ^ m53;
  const uint32_t z28 = m51 ^ z21;
  const uint32_t z29 = m55 ^ m63;
  const uint32_t z30 = m57 ^ z24;
  const uint32_t z31 = z23 ^ z25;
  p[0] = m57 ^ m61 ^ z29;
  p[1] = m62 ^ z26 ^ z27;
  p[2] = z22 ^ z23 ^ z28;
  p[3] = m51 ^ m63 ^ z22 ^ z27 ^ z30;
  p[4] = m48 ^ z21 ^ z22;
  p[5] = z19 ^ z21 ^ z30 ^ z31;
  p[6] = m54 ^ m59 ^ z18 ^ z24 ^ z29 ^ z31;
  p[7] = z26 ^ z28;
}

ZYN_AES_INLINE constexpr void sub_bytes(uint32_t p[8]) {
  sbox_bottom(sbox_middle(sbox_top(p)), p);
}

ZYN_AES_INLINE constexpr void inv_sub_bytes(uint32_t p[8]) {
  inv_sbox_bottom(sbox_middle(inv_sbox_top(p)), p);
}

// Both circuits on every byte, one bit per plane.
constexpr bool circuits_match_tables() {
  for (unsigned x = 0; x < 256; ++x) {
    uint32_t f[8] = {}, v[8] = {};
    for (unsigned b = 0; b < 8; ++b) f[b] = v[b] = x >> b & 1u;
    sub_bytes(f);
    inv_sub_bytes(v);
    unsigned y = 0, z = 0;
    for (unsigned b = 0; b < 8; ++b) {
      y |= (f[b] & 1u) << b;
      z |= (v[b] & 1u) << b;
    }
    if ((y ^ 0x63u) != kSbox[x] || z != kInvSbox[x ^ 0x63u]) return false;
  }
  return true;
}
static_assert(circuits_match_tables(), "S-box circuits");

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

using bitsliced::PlaneKeys;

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

#if ZYN_AES_BS_ARM_ASM
// The rounds in ARM assembly (engine_bitsliced_arm.hpp): the same planes
// and keys, the same results.
ZYN_AES_INLINE void encrypt_planes(const PlaneKeys &pk, int rounds, uint32_t state[8]) {
  zyn_bs_arm_encrypt(pk.k, rounds, state);
}

ZYN_AES_INLINE void decrypt_planes(const PlaneKeys &pk, int rounds, uint32_t state[8]) {
  zyn_bs_arm_decrypt(pk.k, rounds, state);
}
#else
// The rounds on two blocks in planes, 1..14 of them.  Round j's state is
// j columns on per row (encrypting), -j (decrypting): MixColumns takes the
// offset j mod 4.  Encrypting, each offset has its round with its own copy
// of the S-box (ARMv5TE: 6 % fewer instructions than one shared copy, for
// 5 KB of code); decrypting, one copy serves the four InvMixColumns (there
// the shared copy is the faster, by 4 %).
ZYN_AES_OUTLINE void encrypt_planes(const PlaneKeys &pk, int rounds, uint32_t state[8]) {
  // A local copy, which the compiler may keep in registers: stores to the
  // caller's array could alias the keys.
  uint32_t p[8];
  for (int i = 0; i < 8; ++i) p[i] = state[i];
  add_key(p, pk.k[0]);
  for (int j = 1; j < rounds; ++j) {
    switch (j & 3) {
      case 0: sub_bytes(p); mix_columns<0>(p); break;
      case 1: sub_bytes(p); mix_columns<1>(p); break;
      case 2: sub_bytes(p); mix_columns<2>(p); break;
      default: sub_bytes(p); mix_columns<3>(p); break;
    }
    add_key(p, pk.k[j]);
  }
  sub_bytes(p);
  add_key(p, pk.k[rounds]);
  for (int i = 0; i < 8; ++i) state[i] = p[i];
}

ZYN_AES_OUTLINE void decrypt_planes(const PlaneKeys &pk, int rounds, uint32_t state[8]) {
  uint32_t p[8];
  for (int i = 0; i < 8; ++i) p[i] = state[i];
  add_key(p, pk.k[rounds]);
  for (int j = 1; j < rounds; ++j) {
    inv_sub_bytes(p);
    switch (-j & 3) {
      case 0: inv_mix_columns<0>(p); break;
      case 1: inv_mix_columns<1>(p); break;
      case 2: inv_mix_columns<2>(p); break;
      default: inv_mix_columns<3>(p); break;
    }
    add_key(p, pk.k[rounds - j]);
  }
  inv_sub_bytes(p);
  add_key(p, pk.k[0]);
  for (int i = 0; i < 8; ++i) state[i] = p[i];
}
#endif

// Two blocks as column words through the cipher (a single block rides in
// lane 0), FIPS-197 byte order restored at the end.  One copy, out of
// line, for every mode.
ZYN_AES_OUTLINE void run_planes(const PlaneKeys &pk, int rounds, bool decrypt,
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
  // Row r now stands rounds·r columns on (back when decrypting).  Two
  // columns (10 and 14 rounds): rows 1 and 3 change places between
  // columns c and c + 2; none (12 rounds): nothing to do.
  const unsigned offset = static_cast<unsigned>(decrypt ? -rounds : rounds) & 3u;
  if (offset == 2) {
    for (int i = 0; i < 4; ++i) {
      const uint32_t t = (p[i] ^ p[i + 4]) & 0xff00ff00u;
      p[i] ^= t;
      p[i + 4] ^= t;
    }
  } else if (offset != 0) {
    for (int k = 0; k < 2; ++k) {
      const uint32_t col[4] = {p[k], p[2 + k], p[4 + k], p[6 + k]};
      uint32_t out[4];
      move_rows(-offset & 3u, col, out);
      for (int c = 0; c < 4; ++c) p[2 * c + k] = out[c];
    }
  }
  s[0] = State{p[0], p[2], p[4], p[6]};
  s[1] = State{p[1], p[3], p[5], p[7]};
}

// The work of encrypt_run, decrypt_run and cfb1 below, each out of line
// so that the stack it leaves can be cleared after it.
ZYN_AES_OUTLINE void encrypt_work(const uint32_t *rk, int rounds, const uint8_t *iv,
                                  const uint8_t *in, size_t blocks, uint8_t *out) {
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
}

ZYN_AES_OUTLINE void decrypt_work(const uint32_t *rk, int rounds, const uint8_t *iv,
                                  const uint8_t *in, size_t blocks, uint8_t *out) {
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
}

ZYN_AES_OUTLINE void cfb1_work(const uint32_t *rk, int rounds, const uint8_t *iv,
                               const uint8_t *in, size_t bytes, uint8_t *out, bool encrypt) {
  PlaneKeys pk;
  make_plane_keys(rk, rounds, false, pk);
  cfb1_bits([&pk, rounds](const uint8_t *reg, uint8_t *o) {
    State s[2] = {load_block(reg), State{0, 0, 0, 0}};
    run_planes(pk, rounds, false, s);
    store_block(o, s[0]);
  }, iv, in, bytes, out, encrypt);
}

// SubWord on a column word: bit b of the four bytes in bits b, b + 8,
// b + 16, b + 24 of plane b (the other bits are don't-cares), through the
// same circuit.
uint32_t ct_sub_word(uint32_t w) {
  uint32_t p[8];
  for (unsigned b = 0; b < 8; ++b) p[b] = w >> b;
  sub_bytes(p);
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

// The stack those functions reach below the engine's run entry points,
// return addresses and saved registers included: the work (its frame holds
// the plane keys, 480 bytes), with run_planes and the rounds under it,
// comes to 920 to 1100 bytes with GCC 12 at -O3 on x86-64, 32-bit ARM and
// MIPS; this leaves a margin of two.  (What the key expansion leaves is
// cleared by the exported key setups above it: kKeySetupStack in
// engine_select.hpp.)
constexpr size_t kRunStack = 2048;

}  // namespace

namespace bitsliced {

// see aes_engine.hpp
void expand(const uint8_t *key, uint32_t *rk, int rounds) {
  expand_key<BitslicedSub>(key, rk, rounds);
}

// see aes_engine.hpp
void enc_to_dec(uint32_t *rk, int rounds) {
  if (rounds < 2 || rounds > RIJNDAEL_MAX_ROUNDS) return;
  for (int i = 4; i < 4 * rounds; ++i) rk_set(rk, i, inv_mix_word(rk_word(rk, i)));
}

// see aes_engine.hpp
void encrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                    const uint8_t *in, size_t blocks, uint8_t *out) {
  if (rounds < 1 || rounds > RIJNDAEL_MAX_ROUNDS) return;
  encrypt_work(rk, rounds, iv, in, blocks, out);
  wipe_stack<kRunStack>();
}

// see aes_engine.hpp
void decrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                    const uint8_t *in, size_t blocks, uint8_t *out) {
  if (rounds < 1 || rounds > RIJNDAEL_MAX_ROUNDS) return;
  decrypt_work(rk, rounds, iv, in, blocks, out);
  wipe_stack<kRunStack>();
}

// see aes_engine.hpp
void cfb1(const uint32_t *rk, int rounds, const uint8_t *iv,
             const uint8_t *in, size_t bytes, uint8_t *out, bool encrypt) {
  if (rounds < 1 || rounds > RIJNDAEL_MAX_ROUNDS) return;
  cfb1_work(rk, rounds, iv, in, bytes, out, encrypt);
  wipe_stack<kRunStack>();
}

// see aes_engine.hpp
const Engine kEngine = {"bitsliced", expand,      enc_to_dec, nullptr,
                        encrypt_run, decrypt_run, cfb1};

}  // namespace bitsliced

}  // namespace aes
}  // namespace zyncipher
