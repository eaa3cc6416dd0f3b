// SPDX-License-Identifier: MIT
// The sixteen DES rounds of FIPS 46-3 (f with the S-boxes and P merged
// into des_SPtrans), out of line: one copy per direction, shared by the
// single-block, triple-DES and CBC entry points, so that the code stays a
// few kilobytes and the caller's loop stays in the instruction cache.
// ZYNCIPHER_CONSTANT_TIME builds take des_rounds_ct.cpp instead: the same
// cores on the same walker (walk_rounds) with another round function.
#include "des/des_internal.hpp"

namespace zyncipher {
namespace des {
namespace {

// f by eight des_SPtrans lookups, the rounds written out.
struct TableRound {
  static constexpr bool kUnrolled = true;
  ZYN_DES_INLINE void operator()(uint32_t &h, uint32_t v, uint32_t k0,
                                 uint32_t k1) const {
    h ^= feistel(des_SPtrans, v, k0, k1);
  }
};

}  // namespace

// see des_internal.hpp
uint64_t encrypt_rounds(uint32_t x, uint32_t y, const uint32_t *ks) {
  walk_rounds<true, 1, 16>(&x, &y, ks, 0, TableRound{});
  return x | static_cast<uint64_t>(y) << 32;
}

// see des_internal.hpp
uint64_t decrypt_rounds(uint32_t x, uint32_t y, const uint32_t *ks) {
  walk_rounds<false, 1, 16>(&x, &y, ks, 0, TableRound{});
  return x | static_cast<uint64_t>(y) << 32;
}

#if ZYN_DES_LANES > 1
namespace {

// Eight rounds from round first + 1 on kLanes blocks, the halves copied in
// and out so that they live in registers throughout; out of line, and run
// twice per stage, so that the lanes' code stays a few kilobytes.
template <bool Encrypt>
__attribute__((noinline)) void eight_rounds_lanes(uint32_t *x, uint32_t *y,
                                                  const uint32_t *ks, int first) {
  uint32_t a[kLanes], b[kLanes];
  for (int i = 0; i < kLanes; ++i) a[i] = x[i], b[i] = y[i];
  walk_rounds<Encrypt, kLanes, 8>(a, b, ks, first, TableRound{});
  for (int i = 0; i < kLanes; ++i) x[i] = a[i], y[i] = b[i];
}

}  // namespace

// see des_internal.hpp
void encrypt_rounds_lanes(uint32_t *x, uint32_t *y, const uint32_t *ks) {
  eight_rounds_lanes<true>(x, y, ks, 0);
  eight_rounds_lanes<true>(x, y, ks, 8);
}

// see des_internal.hpp
void decrypt_rounds_lanes(uint32_t *x, uint32_t *y, const uint32_t *ks) {
  eight_rounds_lanes<false>(x, y, ks, 0);
  eight_rounds_lanes<false>(x, y, ks, 8);
}
#endif

}  // namespace des
}  // namespace zyncipher
