// SPDX-License-Identifier: MIT
// des_SPtrans: the S-boxes and the permutation P of FIPS 46-3 merged into
// eight tables of 64 words, one per S-box, in the round representation of
// the block transform.  Derived at compile time from the printed tables.
#include "des/des_internal.hpp"
#include "des/des_sbox.hpp"

namespace zyncipher {
namespace {

constexpr des::SpTables kSpDerived = des::make_sptrans();

}  // namespace
}  // namespace zyncipher

// The exported table, expanded element by element from the derivation so
// that no number is written twice; it is a constant initializer and lives
// in .rodata.
#define ZYN_SP1(k, i) zyncipher::kSpDerived.v[k][i]
#define ZYN_SP4(k, i) \
  ZYN_SP1(k, i), ZYN_SP1(k, i + 1), ZYN_SP1(k, i + 2), ZYN_SP1(k, i + 3)
#define ZYN_SP16(k, i) \
  ZYN_SP4(k, i), ZYN_SP4(k, i + 4), ZYN_SP4(k, i + 8), ZYN_SP4(k, i + 12)
#define ZYN_SP64(k) \
  { ZYN_SP16(k, 0), ZYN_SP16(k, 16), ZYN_SP16(k, 32), ZYN_SP16(k, 48) }

// see des.h
extern "C" constexpr uint32_t des_SPtrans[8][64] = {
    ZYN_SP64(0), ZYN_SP64(1), ZYN_SP64(2), ZYN_SP64(3),
    ZYN_SP64(4), ZYN_SP64(5), ZYN_SP64(6), ZYN_SP64(7)};

#undef ZYN_SP64
#undef ZYN_SP16
#undef ZYN_SP4
#undef ZYN_SP1

namespace zyncipher {
namespace {

// The first words of table 0 (S1).
static_assert(des_SPtrans[0][0] == 0x02080800u);
static_assert(des_SPtrans[0][1] == 0x00080000u);
static_assert(des_SPtrans[0][2] == 0x02000002u);
static_assert(des_SPtrans[0][3] == 0x02080802u);

// Each table's entries fill exactly the four output bits of its S-box.
constexpr bool tables_cover_four_bits() {
  for (int k = 0; k < 8; ++k) {
    uint32_t all = 0;
    for (int i = 0; i < 64; ++i) {
      uint32_t v = des_SPtrans[k][i];
      int ones = 0;
      for (; v != 0; v &= v - 1) ++ones;
      if (ones > 4) return false;
      all |= des_SPtrans[k][i];
    }
    int ones = 0;
    for (; all != 0; all &= all - 1) ++ones;
    if (ones != 4) return false;
  }
  return true;
}
static_assert(tables_cover_four_bits());

}  // namespace
}  // namespace zyncipher
