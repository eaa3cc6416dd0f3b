// SPDX-License-Identifier: MIT
// The sixteen DES rounds of FIPS 46-3 for ZYNCIPHER_CONSTANT_TIME builds,
// in place of des_rounds.cpp: the same cores and layout on the same walker
// (walk_rounds, des_internal.hpp), with f evaluated by des_ct.hpp instead
// of looked up in des_SPtrans.
#include "des/des_ct.hpp"
#include "des/des_internal.hpp"

namespace zyncipher {
namespace des {
namespace {

// f against the merged tables for every input of every S-box (the others'
// inputs zero), one S-box per assertion to stay within the compilers'
// constant-evaluation limits.  The lanes of different S-boxes never mix, so
// with des_SPtrans's own checks this pins f on all inputs; the white-box
// test adds random ones.
constexpr bool matches_table(unsigned s) {
  constexpr SpTables sp = make_sptrans();
  uint32_t rest = 0;
  for (unsigned o = 0; o < 8; ++o) rest ^= o == s ? 0 : sp.v[o][0];
  for (uint32_t i = 0; i < 64; ++i) {
    const uint32_t in = i << (8 * (s / 2) + 2);
    // S-box inputs of the second word are read after a right rotation by 4.
    const uint32_t k0 = s % 2 == 0 ? in : 0,
                   k1 = s % 2 == 0 ? 0 : ct::rotl(in, 4);
    const uint32_t want = sp.v[s][i] ^ rest;
    if (ct::feistel_on(ct::PlainPairs{ct::kTables.pair}, 0, k0, k1) != want ||
        ct::feistel_wide(0, k0, k1) != want)
      return false;
  }
  return true;
}
static_assert(matches_table(0));
static_assert(matches_table(1));
static_assert(matches_table(2));
static_assert(matches_table(3));
static_assert(matches_table(4));
static_assert(matches_table(5));
static_assert(matches_table(6));
static_assert(matches_table(7));

// The constant-time f of the target on one block, and the lanes on
// several (feistel_xor_lanes).  The rounds stay in a loop: f is long, and
// sixteen copies of it would crowd the instruction cache.
struct CtRound {
  static constexpr bool kUnrolled = false;
  ZYN_DES_INLINE void operator()(uint32_t &h, uint32_t v, uint32_t k0,
                                 uint32_t k1) const {
    ct::feistel_xor(h, v, k0, k1);
  }
};
struct CtLanesRound {
  static constexpr bool kUnrolled = false;
  ZYN_DES_INLINE void operator()(uint32_t &h, uint32_t v, uint32_t k0,
                                 uint32_t k1) const {
    ct::feistel_xor_lanes(h, v, k0, k1);
  }
};

}  // namespace

// see des_internal.hpp
uint64_t encrypt_rounds(uint32_t x, uint32_t y, const uint32_t *ks) {
  walk_rounds<true, 1, 16>(&x, &y, ks, 0, CtRound{});
  return x | static_cast<uint64_t>(y) << 32;
}

// see des_internal.hpp
uint64_t decrypt_rounds(uint32_t x, uint32_t y, const uint32_t *ks) {
  walk_rounds<false, 1, 16>(&x, &y, ks, 0, CtRound{});
  return x | static_cast<uint64_t>(y) << 32;
}

#if ZYN_DES_LANES > 1
// see des_internal.hpp
void encrypt_rounds_lanes(uint32_t *x, uint32_t *y, const uint32_t *ks) {
  uint32_t a[kLanes], b[kLanes];
  for (int i = 0; i < kLanes; ++i) a[i] = x[i], b[i] = y[i];
  walk_rounds<true, kLanes, 16>(a, b, ks, 0, CtLanesRound{});
  for (int i = 0; i < kLanes; ++i) x[i] = a[i], y[i] = b[i];
}

// see des_internal.hpp
void decrypt_rounds_lanes(uint32_t *x, uint32_t *y, const uint32_t *ks) {
  uint32_t a[kLanes], b[kLanes];
  for (int i = 0; i < kLanes; ++i) a[i] = x[i], b[i] = y[i];
  walk_rounds<false, kLanes, 16>(a, b, ks, 0, CtLanesRound{});
  for (int i = 0; i < kLanes; ++i) x[i] = a[i], y[i] = b[i];
}
#endif

}  // namespace des
}  // namespace zyncipher
