// SPDX-License-Identifier: MIT
// Constant-time f(R, K) of FIPS 46-3 in ARM inline assembly (ARM state,
// ARMv5TE and later), for des_ct.hpp, which includes this header after the
// lane positions (kLanePos) and picks feistel_xor_arm on these targets.
#ifndef ZYNCIPHER_DES_CT_ARM_HPP
#define ZYNCIPHER_DES_CT_ARM_HPP

#include <stdint.h>

#include "des/des_internal.hpp"
#include "des/des_sbox.hpp"

#if defined(__arm__) && defined(__ARMEL__) && !defined(__thumb__) && \
    (defined(__ARM_ARCH_5TE__) || defined(__ARM_ARCH_5TEJ__) ||      \
     __ARM_ARCH >= 6)
#define ZYN_DES_CT_ARM 1

namespace zyncipher {
namespace des {
namespace ct {

// Each of the 32 output bits from the 64-entry truth table T of its S-box
// output bit, held in a register pair (lo ^ hi, hi), lo = T bits 0-31 and
// hi = T bits 32-63, as bit 0 of ((lo ^ hi) >> i) ^ ror(hi, i) for the
// S-box input i.  A shift by a register takes the register's low byte: LSR
// gives 0 for amounts of 32 and more, ROR rotates by the amount mod 32.  So
// for i < 32 bit 0 is lo_i ^ hi_i ^ hi_i, for i >= 32 it is hi_(i-32); the
// cycle count of such a shift does not depend on the amount.  The S-boxes'
// blocks load the tables two at a time, by LDM from a pointer that they
// advance.  Fewer instructions per output bit than the lanes of des_ct.hpp,
// which serve the other targets and the compile-time checks; the white-box
// test (test_des_ct) checks this path against des_SPtrans on ARM.
struct BitTables {
  // t[k]: (lo ^ hi) | hi << 32, T bit i = word bit kLanePos[k] of S-box
  // k / 4's entry i
  uint64_t t[32];
};
constexpr BitTables make_bit_tables() {
  const SpTables sp = make_sptrans();
  BitTables b{};
  for (unsigned k = 0; k < 32; ++k) {
    for (unsigned i = 0; i < 64; ++i) {
      b.t[k] |= static_cast<uint64_t>(sp.v[k / 4][i] >> kLanePos[k] & 1) << i;
    }
    b.t[k] ^= b.t[k] >> 32;
  }
  return b;
}
inline constexpr BitTables kBitTables = make_bit_tables();

// y ^= S-box S(s+1)'s contribution to f, its input i at bits 2-7 of w
// rotated right by sh: one block per S-box, so that the compiler holds i
// in a register only while that S-box's four bits are made.
// clang-format off
#define ZYN_DES_CT_BIT(lo, hi, n)                   \
  "mov %[x], " lo ", lsr %[i]\n\t"                  \
  "eor %[x], %[x], " hi ", ror %[i]\n\t"            \
  "and %[x], %[x], #1\n\t"                          \
  "eor %[y], %[y], %[x], lsl %[p" #n "]\n\t"
template <int S, int Sh>
ZYN_DES_INLINE void sbox_bits(const uint64_t *&next, uint32_t m63, uint32_t w,
                              uint32_t &y) {
  constexpr int k = 4 * S;
  uint32_t i, x;
  __asm__("and %[i], %[m63], %[w], ror %[sh]\n\t"
          "ldmia %[next]!, {r4, r5, r6, r7}\n\t"
          ZYN_DES_CT_BIT("r4", "r5", 0) ZYN_DES_CT_BIT("r6", "r7", 1)
          "ldmia %[next]!, {r4, r5, r6, r7}\n\t"
          ZYN_DES_CT_BIT("r4", "r5", 2) ZYN_DES_CT_BIT("r6", "r7", 3)
          : [y] "+r"(y), [next] "+r"(next), [i] "=&r"(i), [x] "=&r"(x)
          : [w] "r"(w), [m63] "r"(m63), [sh] "i"(Sh),
            [p0] "i"(kLanePos[k]), [p1] "i"(kLanePos[k + 1]),
            [p2] "i"(kLanePos[k + 2]), [p3] "i"(kLanePos[k + 3]),
            "m"(kBitTables)
          : "r4", "r5", "r6", "r7");
}
// clang-format on
#undef ZYN_DES_CT_BIT

// y ^= f(v, k0, k1), the tables' address through tables_in_round
// (des_ct.hpp) and advanced by the S-boxes' blocks.
ZYN_DES_INLINE void feistel_xor_arm(uint32_t &y, uint32_t v, uint32_t k0,
                                    uint32_t k1) {
  const uint64_t *next = tables_in_round(kBitTables.t, v);
  // Inputs of S1, S3, S5, S7 at bits 2-7, 10-15, 18-23, 26-31 of a, those
  // of S2, S4, S6, S8 at bits 6-11, 14-19, 22-27, 30-3 of b.
  const uint32_t a = v ^ k0, b = v ^ k1, m63 = 63;
  sbox_bits<0, 2>(next, m63, a, y);
  sbox_bits<1, 6>(next, m63, b, y);
  sbox_bits<2, 10>(next, m63, a, y);
  sbox_bits<3, 14>(next, m63, b, y);
  sbox_bits<4, 18>(next, m63, a, y);
  sbox_bits<5, 22>(next, m63, b, y);
  sbox_bits<6, 26>(next, m63, a, y);
  sbox_bits<7, 30>(next, m63, b, y);
}

}  // namespace ct
}  // namespace des
}  // namespace zyncipher

#else
#define ZYN_DES_CT_ARM 0
#endif

#endif
