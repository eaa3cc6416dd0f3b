// SPDX-License-Identifier: MIT
// The DES key schedule of FIPS 46-3 with PC-2 by the des_pc2_lookup tables,
// and odd parity by des_parity_map.  ZYNCIPHER_CONSTANT_TIME builds take
// des_schedule_ct.cpp instead: the same walker (key_schedule, in
// des_schedule.hpp) with PC-2 made without lookups.
#include "des/des_internal.hpp"
#include "des/des_schedule.hpp"

namespace zyncipher {
namespace des {
namespace {

// A part as the OR of its four lookups, C for Half 0, D for Half 1.
struct LookupPc2 {
  template <unsigned Half>
  static ZYN_DES_INLINE uint32_t part(uint32_t r) {
    constexpr unsigned t = 4 * Half;
    const auto &L = des_pc2_lookup.v;
    return L[t][pc2_index(t, r)] | L[t + 1][pc2_index(t + 1, r)] |
           L[t + 2][pc2_index(t + 2, r)] | L[t + 3][pc2_index(t + 3, r)];
  }
};

}  // namespace
}  // namespace des
}  // namespace zyncipher

// see des.h
extern "C" void des_set_odd_parity(des_block key) {
  for (int i = 0; i < 8; ++i) key[i] = zyncipher::des_parity_map.v[key[i]];
}

// see des.h
extern "C" void des_set_key_unchecked(const des_block key,
                                      des_schedule schedule) {
  zyncipher::des::key_schedule<zyncipher::des::LookupPc2>(key, schedule);
}
