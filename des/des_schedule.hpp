// SPDX-License-Identifier: MIT
// What the DES key files share (des_key.cpp, and the key schedule of the
// build: des_schedule.cpp, or des_schedule_ct.cpp in ZYNCIPHER_CONSTANT_TIME
// builds): PC-2 and the shifts of FIPS 46-3 as printed and the lookups
// derived from them, byte parity on words, and the schedule walker on a
// PC-2 of the caller's.
#ifndef ZYNCIPHER_DES_SCHEDULE_HPP
#define ZYNCIPHER_DES_SCHEDULE_HPP

#include <stdint.h>

#include "des/des_internal.hpp"

namespace zyncipher {
namespace des {

// FIPS 46-3, PC-2: round-key bit Kj is bit kPC2[j-1] of C1..C28 D1..D28
// (1-28 name C, 29-56 name D), as printed.
inline constexpr uint8_t kPC2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// FIPS 46-3, the number of left shifts of C and D per round, as printed.
inline constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2,
                                        1, 2, 2, 2, 2, 2, 2, 1};

constexpr int total_shift() {
  int n = 0;
  for (uint8_t s : kShifts) n += s;
  return n;
}
static_assert(total_shift() == 28, "C and D return to their start");

// Bit position of round-key bit Kj (1-48) within the C part (K1-K24) or the
// D part (K25-K48) that the lookups assemble: the four six-bit groups of a
// part go to bits 0, 16, 8 and 24 in that order, so that the halves of the
// two parts combine into the two round-key words with two rotations.
constexpr unsigned part_bit(unsigned j) {
  constexpr unsigned kGroupBase[4] = {0, 16, 8, 24};
  return kGroupBase[(j - 1) % 24 / 6] + (j - 1) % 6;
}

// The register bits (0-27, Ci or Di at bit i-1) that feed index bits 0-5 of
// lookup table t: the bits PC-2 uses, in ascending order, six per table.
struct Fields {
  unsigned bit[8][6];
};
constexpr Fields make_fields() {
  Fields f{};
  for (unsigned half = 0; half < 2; ++half) {
    unsigned n = 0;
    for (unsigned b = 0; b < 28; ++b) {
      bool used = false;
      for (uint8_t p : kPC2) used = used || p == 28 * half + b + 1;
      if (used) {
        f.bit[4 * half + n / 6][n % 6] = b;
        ++n;
      }
    }
  }
  return f;
}
inline constexpr Fields kFields = make_fields();

// des_pc2_lookup: table t maps the six register bits kFields.bit[t] to
// their round-key bits in the part.
constexpr Pc2Lookup make_pc2_lookup() {
  Pc2Lookup t{};
  for (unsigned tab = 0; tab < 8; ++tab) {
    uint32_t single[6] = {};
    for (unsigned n = 0; n < 6; ++n) {
      const unsigned source = 28 * (tab / 4) + kFields.bit[tab][n] + 1;
      for (unsigned j = 1; j <= 48; ++j) {
        if (kPC2[j - 1] == source) single[n] = uint32_t{1} << part_bit(j);
      }
    }
    for (unsigned i = 0; i < 64; ++i) {
      uint32_t e = 0;
      for (unsigned n = 0; n < 6; ++n) {
        if (i >> n & 1) e |= single[n];
      }
      t.v[tab][i] = e;
    }
  }
  return t;
}

// Index of lookup table t from register r: the six bits of kFields.bit[t]
// gathered in order.  Written out as shifts and masks per table; the
// static_assert below ties each one to the derived fields.
ZYN_DES_INLINE constexpr uint32_t pc2_index(unsigned t, uint32_t r) {
  switch (t) {
    case 0: return r & 0x3f;                                    // 0-5
    case 1: return (r >> 6 & 0x03) | (r >> 7 & 0x3c);           // 6,7,9-12
    case 2: return (r >> 13 & 0x0f) | (r >> 14 & 0x30);         // 13-16,18,19
    case 3: return (r >> 20 & 0x01) | (r >> 21 & 0x06) |        // 20,22,23,
                   (r >> 22 & 0x38);                            // 25-27
    case 4: return r & 0x3f;                                    // 0-5
    case 5: return (r >> 7 & 0x03) | (r >> 8 & 0x3c);           // 7,8,10-13
    case 6: return r >> 15 & 0x3f;                              // 15-20
    default: return (r >> 21 & 0x0f) | (r >> 22 & 0x30);        // 21-24,26,27
  }
}

constexpr bool index_matches_fields() {
  for (unsigned t = 0; t < 8; ++t) {
    uint32_t used = 0;
    for (unsigned n = 0; n < 6; ++n) {
      const uint32_t bit = uint32_t{1} << kFields.bit[t][n];
      if (pc2_index(t, bit) != 1u << n) return false;
      used |= bit;
    }
    if (pc2_index(t, 0x0fffffffu & ~used) != 0) return false;
  }
  return true;
}
static_assert(index_matches_fields());

// Parity without a lookup, four key bytes at a time.  Bit 0 of each byte
// of byte_parities(w) is the parity of that byte of w (1: odd); folding by
// 4, 2 and 1 leaves bit 8i the XOR of bits 8i to 8i + 7, from no other
// byte (the other bits are don't-cares).  with_odd_parity(w) sets bit 0 of
// each byte, the parity bit of FIPS 46-3, so that the byte has odd parity.
ZYN_DES_INLINE constexpr uint32_t byte_parities(uint32_t w) {
  w ^= w >> 4u;
  w ^= w >> 2u;
  return w ^ w >> 1u;
}
ZYN_DES_INLINE constexpr uint32_t with_odd_parity(uint32_t w) {
  const uint32_t high = w & 0xfefefefeu;
  return high | (~byte_parities(high) & 0x01010101u);
}

// The schedule of FIPS 46-3 into the round-key layout of the rounds: PC-1
// by exchange steps, the sixteen shifts, and PC-2 by Pc2::part<0> on C and
// Pc2::part<1> on D, which return a part (C: K1-K24, D: K25-K48) with its
// four six-bit groups at bits 0, 16, 8 and 24 (part_bit).
template <class Pc2>
ZYN_DES_INLINE void key_schedule(const uint8_t *key, uint32_t *out) {
  uint32_t w[2] = {load32_le(key), load32_le(key + 4)};

  // PC-1 by exchange steps.  Key bit 8i+k+1 (byte i, k-th bit from the top)
  // starts at bit 8(i mod 4) + 7 - k of w[i / 4].
  exchange_forward(kPc1Steps, w);
  const uint32_t u = w[0], v = w[1];
  // Ci and Di at bit i-1 of their registers; the parity bits are gone.
  uint32_t d = (v & 0x0000ff00u) | (v & 0x000000ffu) << 16 |
               (v >> 16 & 0x000000ffu) | (u & 0xf0000000u) >> 4;
  uint32_t c = u & 0x0fffffffu;

  for (int r = 0; r < 16; ++r) {
    // With C1 at bit 0, the left shift of FIPS 46-3 is a right rotation.
    const unsigned n = 1 + des_rotation_flags.v[r];
    c = ((c >> n) | (c << (28 - n))) & 0x0fffffffu;
    d = ((d >> n) | (d << (28 - n))) & 0x0fffffffu;
    const uint32_t cp = Pc2::template part<0>(c);
    const uint32_t dp = Pc2::template part<1>(d);
    // first: K1-6, K13-18, K25-30, K37-42 at bits 2-7, 10-15, 18-23, 26-31;
    // second: K7-12, K19-24, K31-36 at 6-11, 14-19, 22-27, K43-48 at 30-3.
    out[0] = rotl32((cp & 0x0000ffffu) | dp << 16, 2);
    out[1] = rotl32((dp & 0xffff0000u) | cp >> 16, 6);
    out += 2;
  }
}

}  // namespace des
}  // namespace zyncipher

#endif
