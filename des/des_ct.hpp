// SPDX-License-Identifier: MIT
// Constant-time f(R, K) of FIPS 46-3 for ZYNCIPHER_CONSTANT_TIME builds: the
// same word as the XOR of the eight des_SPtrans entries, from shifts, ANDs
// and XORs alone, with no address and no branch made of key or data bits.
#ifndef ZYNCIPHER_DES_CT_HPP
#define ZYNCIPHER_DES_CT_HPP

#include <stdint.h>

#include "des/des_internal.hpp"
#include "des/des_sbox.hpp"

namespace zyncipher {
namespace des {
namespace ct {

// Method: one 32-bit word holds 32 one-bit lanes, four per S-box: lane
// 4s + l carries one output bit of S-box S(s+1), the one that lands at word
// bit kLanePos[4s + l] of the round representation.  Mask n (n = 0..5) holds
// index bit n of each S-box's input (the bit that des_SPtrans's index has at
// weight 2^n) in all four lanes of that S-box.  Every lane's output bit is a
// Boolean function of its six index bits, written in algebraic normal form,
// f = XOR over subsets S of (coef[S] AND the product of the masks in S), and
// evaluated Horner-wise, f = f|x5=0 ^ (m5 & d5), down to the constants:
// 63 ANDs and 63 XORs on 64 constant words for all 32 lanes at once.  The
// lanes then move to their positions in eight masked rotations.  64-bit
// hosts look each output bit up in a 64-bit truth table by a rotation
// (feistel_wide), and 32-bit ARM in ARM state in a register pair by two
// shifts (des_ct_arm.hpp); feistel_xor picks the method of the target.

ZYN_DES_INLINE constexpr uint32_t rotl(uint32_t x, unsigned n) {
  return (x << (n & 31u)) | (x >> ((32u - n) & 31u));
}

// Word position of each lane's output bit.  Within each S-box the four
// lanes are ordered so that all 32 lanes reach their positions with eight
// distinct rotations (the fewest that a search of the 24^8 orders found).
inline constexpr uint8_t kLanePos[32] = {
    11, 25, 1,  19, 15, 20, 30, 4, 18, 8,  26, 0,  22, 28, 3,  12,
    5,  27, 10, 16, 31, 13, 21, 6, 2,  14, 9,  24, 17, 7,  29, 23};
constexpr int kRotations = 8;

// The constant words: 0-63 the ANF coefficients in lane layout, kMask + g
// the lanes that rotate left by rot[g].  Stored in pairs (word 2j in the low
// half of pair j, 2j + 1 in the high half), read through one base register
// on targets with narrow immediates (LoadedPairs).
constexpr int kMask = 64;
struct Tables {
  uint64_t pair[(kMask + kRotations) / 2];
  uint8_t rot[kRotations];
  bool ok;  // lanes of each S-box cover its des_SPtrans bits; 8 rotations
};

constexpr Tables make_tables() {
  const SpTables sp = make_sptrans();
  Tables t{};
  uint32_t word[kMask + kRotations] = {};
  t.ok = true;
  for (unsigned lane = 0; lane < 32; ++lane) {
    uint32_t covered = 0;
    for (unsigned i = 0; i < 64; ++i) covered |= sp.v[lane / 4][i];
    if ((covered >> kLanePos[lane] & 1) == 0) t.ok = false;
    for (unsigned i = 0; i < 64; ++i) {
      if (sp.v[lane / 4][i] >> kLanePos[lane] & 1) word[i] |= 1u << lane;
    }
  }
  // Truth table to ANF (Moebius transform over GF(2)).
  for (unsigned n = 0; n < 6; ++n) {
    for (unsigned i = 0; i < 64; ++i) {
      if (i >> n & 1) word[i] ^= word[i ^ (1u << n)];
    }
  }
  int groups = 0;
  for (unsigned lane = 0; lane < 32; ++lane) {
    const unsigned r = (kLanePos[lane] + 32u - lane) % 32u;
    int g = 0;
    while (g < groups && t.rot[g] != r) ++g;
    if (g == groups) {
      if (groups == kRotations) return Tables{};  // ok = false
      t.rot[groups++] = static_cast<uint8_t>(r);
    }
    word[kMask + g] |= 1u << lane;
  }
  if (groups != kRotations) t.ok = false;
  for (int j = 0; j < (kMask + kRotations) / 2; ++j) {
    t.pair[j] = word[2 * j] | static_cast<uint64_t>(word[2 * j + 1]) << 32;
  }
  return t;
}

inline constexpr Tables kTables = make_tables();
static_assert(kTables.ok);

// Mask n from a = R ^ K-word 0 (inputs of S1, S3, S5, S7 at bits 2-7,
// 10-15, 18-23, 26-31) and b = R ^ K-word 1 (S2, S4, S6, S8 at bits 6-11,
// 14-19, 22-27, 30-3).  The rotations bring input bit n of S(2j+1) to bit
// 8j + 3 and that of S(2j+2) to bit 8j + 7, the top of nibble s for S(s+1);
// x | (x - (x >> 3)) then fills each nibble from its top bit (8 - 1 = 7 in
// each nibble, no borrow between them).
ZYN_DES_INLINE constexpr uint32_t spread(uint32_t a, uint32_t b, unsigned n) {
  const uint32_t x =
      (rotl(a, 33u - n) & 0x08080808u) | (rotl(b, 33u - n) & 0x80808080u);
  return x | (x - (x >> 3));
}

ZYN_DES_INLINE constexpr uint32_t low(uint64_t p) {
  return static_cast<uint32_t>(p);
}
ZYN_DES_INLINE constexpr uint32_t high(uint64_t p) {
  return static_cast<uint32_t>(p >> 32);
}

// Pair J of kTables at compile time and on x86-64, whose immediates hold any
// word.
struct PlainPairs {
  const uint64_t *w;
  template <int J>
  ZYN_DES_INLINE constexpr uint64_t get() const {
    return w[J];
  }
};

// Pair J at run time on the other targets.  With narrow immediates (MIPS,
// ARM) the compiler builds constants from two to four immediate operations
// each; loads from one base register are cheaper.
struct LoadedPairs {
  const uint64_t *mid;  // pair 16 of the table
  template <int J>
  ZYN_DES_INLINE uint64_t get() const {
    return mid[J - 16];
  }
};

// The lanes' outputs for index bits Base (those of levels L and up fixed),
// Horner-wise on the masks of levels below L.
template <unsigned L, unsigned Base, class Pairs>
ZYN_DES_INLINE constexpr uint32_t anf(const Pairs &w, const uint32_t (&m)[6]) {
  if constexpr (L == 1) {
    const uint64_t p = w.template get<Base / 2>();
    return low(p) ^ (m[0] & high(p));
  } else {
    return anf<L - 1, Base>(w, m) ^
           (m[L - 1] & anf<L - 1, Base | 1u << (L - 1)>(w, m));
  }
}

template <int G, class Pairs>
ZYN_DES_INLINE constexpr uint32_t place(const Pairs &w, uint32_t x) {
  const uint64_t p = w.template get<(kMask + G) / 2>();
  return rotl(x & low(p), kTables.rot[G]) |
         rotl(x & high(p), kTables.rot[G + 1]);
}

// f(R, K) on v = R in the round representation and the round-key words k0,
// k1 of the schedule, w reading kTables.pair: equal to feistel(des_SPtrans,
// v, k0, k1) (des_internal.hpp).
template <class Pairs>
ZYN_DES_INLINE constexpr uint32_t feistel_on(const Pairs &w, uint32_t v,
                                             uint32_t k0, uint32_t k1) {
  static_assert(kRotations == 8);
  const uint32_t a = v ^ k0, b = v ^ k1;
  const uint32_t m[6] = {spread(a, b, 0), spread(a, b, 1), spread(a, b, 2),
                         spread(a, b, 3), spread(a, b, 4), spread(a, b, 5)};
  const uint32_t x = anf<6, 0>(w, m);
  return place<0>(w, x) | place<2>(w, x) | place<4>(w, x) | place<6>(w, x);
}

// 64-bit hosts: output bit k of S-box k / 4 for input i is bit i of its
// 64-entry truth table T_k, a shift of a 64-bit word by a data-dependent
// amount (whose timing does not depend on the amount).  The tables are
// stored rotated left by the bit's word position p, so that bit p of
// ror(T'_k, i) is T_k's bit i: a rotation, an AND and an XOR per bit.
struct WideTables {
  uint64_t t[32];
};
ZYN_DES_INLINE constexpr uint64_t rotr64(uint64_t x, unsigned n) {
  return (x >> (n & 63u)) | (x << ((64u - n) & 63u));
}
constexpr WideTables make_wide_tables() {
  const SpTables sp = make_sptrans();
  WideTables b{};
  for (unsigned k = 0; k < 32; ++k) {
    uint64_t t = 0;
    for (unsigned i = 0; i < 64; ++i) {
      t |= static_cast<uint64_t>(sp.v[k / 4][i] >> kLanePos[k] & 1) << i;
    }
    b.t[k] = rotr64(t, 64u - kLanePos[k]);
  }
  return b;
}
inline constexpr WideTables kWideTables = make_wide_tables();

template <int S>
ZYN_DES_INLINE constexpr uint32_t sbox_wide(uint32_t a, uint32_t b) {
  // Inputs of S1, S3, S5, S7 at bits 2-7, 10-15, 18-23, 26-31 of a, those
  // of S2, S4, S6, S8 at bits 6-11, 14-19, 22-27, 30-3 of b.
  const unsigned i =
      rotl(S % 2 == 0 ? a : b, 32u - (8 * (S / 2) + 2 + 4 * (S % 2))) & 63u;
  uint32_t f = 0;
  for (int q = 0; q < 4; ++q) {
    f ^= static_cast<uint32_t>(rotr64(kWideTables.t[4 * S + q], i)) &
         (1u << kLanePos[4 * S + q]);
  }
  return f;
}

ZYN_DES_INLINE constexpr uint32_t feistel_wide(uint32_t v, uint32_t k0,
                                               uint32_t k1) {
  const uint32_t a = v ^ k0, b = v ^ k1;
  return sbox_wide<0>(a, b) ^ sbox_wide<1>(a, b) ^ sbox_wide<2>(a, b) ^
         sbox_wide<3>(a, b) ^ sbox_wide<4>(a, b) ^ sbox_wide<5>(a, b) ^
         sbox_wide<6>(a, b) ^ sbox_wide<7>(a, b);
}

// p as if made from v: loads through it stay in each round rather than
// being hoisted out of the rounds' loop and spilled.
template <class T>
ZYN_DES_INLINE const T *tables_in_round(const T *p, uint32_t v) {
  __asm__("" : "+r"(p) : "r"(v));
  return p;
}

}  // namespace ct
}  // namespace des
}  // namespace zyncipher

#include "des/des_ct_arm.hpp"

namespace zyncipher {
namespace des {
namespace ct {

// y ^= f(v, k0, k1) at run time: the method of the target.
ZYN_DES_INLINE void feistel_xor(uint32_t &y, uint32_t v, uint32_t k0,
                                uint32_t k1) {
#if UINTPTR_MAX > 0xffffffffu
  y ^= feistel_wide(v, k0, k1);
#elif defined(__i386__)
  y ^= feistel_on(PlainPairs{kTables.pair}, v, k0, k1);
#elif ZYN_DES_CT_ARM
  feistel_xor_arm(y, v, k0, k1);
#else
  y ^= feistel_on(LoadedPairs{tables_in_round(kTables.pair + 16, v)}, v, k0,
                  k1);
#endif
}

// y ^= f(v, k0, k1) at run time in the cores on several blocks (64-bit
// hosts): the lanes, whose independent operations interleave, where the
// rotations by a register of feistel_wide would all queue for x86's CL.
ZYN_DES_INLINE void feistel_xor_lanes(uint32_t &y, uint32_t v, uint32_t k0,
                                      uint32_t k1) {
  y ^= feistel_on(PlainPairs{kTables.pair}, v, k0, k1);
}

// f(v, k0, k1) at run time.
ZYN_DES_INLINE uint32_t feistel(uint32_t v, uint32_t k0, uint32_t k1) {
  uint32_t f = 0;
  feistel_xor(f, v, k0, k1);
  return f;
}

}  // namespace ct
}  // namespace des
}  // namespace zyncipher

#endif
