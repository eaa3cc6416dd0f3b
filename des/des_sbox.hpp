// SPDX-License-Identifier: MIT
// The S-boxes and the permutation P of FIPS 46-3 as printed, and their
// merge into one word per S-box input in the round representation: the
// compile-time source of des_SPtrans (des_sptrans.cpp) and of the
// constant-time round function's constants (des_ct.hpp).
#ifndef ZYNCIPHER_DES_SBOX_HPP
#define ZYNCIPHER_DES_SBOX_HPP

#include <stdint.h>

namespace zyncipher {
namespace des {

// FIPS 46-3, S-boxes S1-S8 (rows 0-3, columns 0-15), as printed.
inline constexpr uint8_t kSbox[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};

// FIPS 46-3, P: output bit n (1-32) is input bit kP[n-1], as printed.
inline constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23,
                                   26, 5, 18, 31, 10, 2,  8,  24, 14, 32, 27,
                                   3,  9, 19, 13, 30, 6,  22, 11, 4,  25};

// Every row of every S-box is a permutation of 0-15: catches a mistyped
// entry that the spot checks below might miss.
constexpr bool sbox_rows_are_permutations() {
  for (const auto &box : kSbox) {
    for (const auto &row : box) {
      unsigned seen = 0;
      for (uint8_t v : row) seen |= 1u << v;
      if (seen != 0xffffu) return false;
    }
  }
  return true;
}
static_assert(sbox_rows_are_permutations());

constexpr bool p_is_permutation() {
  uint64_t seen = 0;
  for (uint8_t v : kP) seen |= uint64_t{1} << v;
  return seen == 0x1fffffffeull;
}
static_assert(p_is_permutation());

struct SpTables {
  uint32_t v[8][64];
};

// Entry i of table k: index bits 0-5 are the S-box inputs b1-b6; row
// 2*b1 + b6, column b2 b3 b4 b5.  The 4-bit output fills FIPS bits
// 4k+1..4k+4 (bit 1 = most significant), P permutes the 32 bits, and FIPS
// bit j of the result lands at word bit (j + 2) mod 32.
constexpr SpTables make_sptrans() {
  SpTables t{};
  for (int k = 0; k < 8; ++k) {
    for (unsigned i = 0; i < 64; ++i) {
      const unsigned b1 = i & 1, b2 = i >> 1 & 1, b3 = i >> 2 & 1,
                     b4 = i >> 3 & 1, b5 = i >> 4 & 1, b6 = i >> 5 & 1;
      const unsigned s = kSbox[k][2 * b1 + b6][8 * b2 + 4 * b3 + 2 * b4 + b5];
      // FIPS bit n of the S-layer output, n = 1..32.
      auto in_bit = [&](unsigned n) -> unsigned {
        if (n <= 4u * static_cast<unsigned>(k) ||
            n > 4u * static_cast<unsigned>(k) + 4)
          return 0;
        return s >> (4u * static_cast<unsigned>(k) + 4 - n) & 1;
      };
      uint32_t e = 0;
      for (unsigned j = 1; j <= 32; ++j) {
        if (in_bit(kP[j - 1])) e |= uint32_t{1} << ((j + 2) % 32);
      }
      t.v[k][i] = e;
    }
  }
  return t;
}

}  // namespace des
}  // namespace zyncipher

#endif
