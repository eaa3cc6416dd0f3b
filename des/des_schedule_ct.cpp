// SPDX-License-Identifier: MIT
// The DES key schedule of FIPS 46-3 for ZYNCIPHER_CONSTANT_TIME builds, in
// place of des_schedule.cpp: the same walker (key_schedule, in
// des_schedule.hpp) with PC-2 by masked rotations instead of lookups, and
// odd parity on words instead of des_parity_map.
#include "des/des_internal.hpp"
#include "des/des_schedule.hpp"

namespace zyncipher {
namespace des {
namespace {

// PC-2 without lookups.  Each lookup table is the OR of its single-bit
// entries, so the four tables of a register together move each register
// bit to one bit of the part: a bit permutation, done as masked rotations,
// one per distinct distance.
struct Gather {
  uint32_t mask[24];  // register bits that rotate left by rot[i]
  uint8_t rot[24];
  int n;
};
constexpr Gather make_gather(unsigned half) {
  constexpr Pc2Lookup lookup = make_pc2_lookup();
  Gather g{};
  for (unsigned tab = 4 * half; tab < 4 * half + 4; ++tab) {
    for (unsigned n = 0; n < 6; ++n) {
      const uint32_t e = lookup.v[tab][1u << n];  // a single bit
      unsigned to = 0;
      while (e >> to != 1) ++to;
      const unsigned r = (to + 32 - kFields.bit[tab][n]) % 32;
      int i = 0;
      while (i < g.n && g.rot[i] != r) ++i;
      if (i == g.n) g.rot[g.n++] = static_cast<uint8_t>(r);
      g.mask[i] |= uint32_t{1} << kFields.bit[tab][n];
    }
  }
  return g;
}
constexpr Gather kGather[2] = {make_gather(0), make_gather(1)};

// The part (the OR of the four lookups) of register r, C for Half 0, D
// for Half 1.
struct GatherPc2 {
  template <unsigned Half>
  static ZYN_DES_INLINE constexpr uint32_t part(uint32_t r) {
    uint32_t part = 0;
#pragma GCC unroll 24
    for (int i = 0; i < kGather[Half].n; ++i) {
      part |= rotl32(r & kGather[Half].mask[i], kGather[Half].rot[i]);
    }
    return part;
  }
};

// Both sides are linear in the register bits: agreeing on each single bit,
// they agree on every register.
constexpr bool part_matches_lookup() {
  constexpr Pc2Lookup lookup = make_pc2_lookup();
  for (unsigned b = 0; b < 28; ++b) {
    const uint32_t r = uint32_t{1} << b;
    uint32_t c = 0, d = 0;
    for (unsigned t = 0; t < 4; ++t) c |= lookup.v[t][pc2_index(t, r)];
    for (unsigned t = 4; t < 8; ++t) d |= lookup.v[t][pc2_index(t, r)];
    if (GatherPc2::part<0>(r) != c || GatherPc2::part<1>(r) != d) return false;
  }
  return true;
}
static_assert(part_matches_lookup());

}  // namespace
}  // namespace des
}  // namespace zyncipher

// see des.h.  Four bytes at a time, with no lookup.
extern "C" void des_set_odd_parity(des_block key) {
  using namespace zyncipher::des;
  for (int h = 0; h < 8; h += 4) {
    store32_le(key + h, with_odd_parity(load32_le(key + h)));
  }
}

// see des.h
extern "C" void des_set_key_unchecked(const des_block key,
                                      des_schedule schedule) {
  zyncipher::des::key_schedule<zyncipher::des::GatherPc2>(key, schedule);
}
