// SPDX-License-Identifier: MIT
// The sixteen DES rounds of FIPS 46-3 for ZYNCIPHER_CONSTANT_TIME builds,
// in place of des_rounds.cpp: the same cores and layout, with f evaluated
// by des_ct.hpp instead of looked up in des_SPtrans.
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

// rounds_lanes (des_internal.hpp) with the constant-time f.
template <bool Encrypt, int Lanes, int Count>
ZYN_DES_INLINE void ct_rounds(uint32_t *x, uint32_t *y, const uint32_t *ks,
                              int first) {
  const uint32_t *k = ks + (Encrypt ? 2 * first : 30 - 2 * first);
#pragma GCC unroll 1
  for (int n = 0; n < Count; n += 2) {
    const uint32_t *k1 = k + (Encrypt ? 2 * n : -2 * n);
    const uint32_t *k2 = k + (Encrypt ? 2 * n + 2 : -2 * n - 2);
#pragma GCC unroll 8
    for (int i = 0; i < Lanes; ++i) {
      if (Lanes == 1) ct::feistel_xor(y[i], x[i], k1[0], k1[1]);
      if (Lanes > 1) ct::feistel_xor_lanes(y[i], x[i], k1[0], k1[1]);
    }
#pragma GCC unroll 8
    for (int i = 0; i < Lanes; ++i) {
      if (Lanes == 1) ct::feistel_xor(x[i], y[i], k2[0], k2[1]);
      if (Lanes > 1) ct::feistel_xor_lanes(x[i], y[i], k2[0], k2[1]);
    }
  }
}

}  // namespace

// see des_internal.hpp
uint64_t encrypt_rounds(uint32_t x, uint32_t y, const uint32_t *ks) {
  ct_rounds<true, 1, 16>(&x, &y, ks, 0);
  return x | static_cast<uint64_t>(y) << 32;
}

// see des_internal.hpp
uint64_t decrypt_rounds(uint32_t x, uint32_t y, const uint32_t *ks) {
  ct_rounds<false, 1, 16>(&x, &y, ks, 0);
  return x | static_cast<uint64_t>(y) << 32;
}

#if ZYN_DES_LANES > 1
// see des_internal.hpp
void encrypt_rounds_lanes(uint32_t *x, uint32_t *y, const uint32_t *ks) {
  uint32_t a[kLanes], b[kLanes];
  for (int i = 0; i < kLanes; ++i) a[i] = x[i], b[i] = y[i];
  ct_rounds<true, kLanes, 16>(a, b, ks, 0);
  for (int i = 0; i < kLanes; ++i) x[i] = a[i], y[i] = b[i];
}

// see des_internal.hpp
void decrypt_rounds_lanes(uint32_t *x, uint32_t *y, const uint32_t *ks) {
  uint32_t a[kLanes], b[kLanes];
  for (int i = 0; i < kLanes; ++i) a[i] = x[i], b[i] = y[i];
  ct_rounds<false, kLanes, 16>(a, b, ks, 0);
  for (int i = 0; i < kLanes; ++i) x[i] = a[i], y[i] = b[i];
}
#endif

}  // namespace des
}  // namespace zyncipher
