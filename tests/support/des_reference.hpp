// SPDX-License-Identifier: MIT
// A slow, bit-by-bit DES written straight from the tables of FIPS 46-3, for
// structural checks of the word-wide library code.  Bits are numbered as in
// the standard: bit 1 is the most significant bit of the first byte.
#ifndef ZYNCIPHER_TESTS_SUPPORT_DES_REFERENCE_HPP
#define ZYNCIPHER_TESTS_SUPPORT_DES_REFERENCE_HPP

#include <array>
#include <cstdint>
#include <vector>

namespace zyntest {
namespace ref {

// Bits[n] is FIPS bit n+1 (0 or 1).
template <size_t N>
using Bits = std::array<uint8_t, N>;

// FIPS 46-3, IP.
inline constexpr uint8_t kIP[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// FIPS 46-3, IP^-1.
inline constexpr uint8_t kFP[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
// FIPS 46-3, E.
inline constexpr uint8_t kE[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
// FIPS 46-3, P.
inline constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17,
                                   1,  15, 23, 26, 5,  18, 31, 10,
                                   2,  8,  24, 14, 32, 27, 3,  9,
                                   19, 13, 30, 6,  22, 11, 4,  25};
// FIPS 46-3, PC-1 (C0 from the first 28 entries, D0 from the rest).
inline constexpr uint8_t kPC1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// FIPS 46-3, PC-2.
inline constexpr uint8_t kPC2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// FIPS 46-3, left shifts per iteration.
inline constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2,
                                        1, 2, 2, 2, 2, 2, 2, 1};
// FIPS 46-3, S1-S8.
inline constexpr uint8_t kS[8][4][16] = {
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

// The shift 7 - n % 8 puts the top bit of a byte first: n = 10 reads byte 1 shifted right by 5,
// which is FIPS bit 11. The final mask keeps each element 0 or 1, which the XORs and index sums
// below rely on.
inline Bits<64> bits_of(const uint8_t *bytes) {
  Bits<64> b{};
  for (int n = 0; n < 64; ++n) b[n] = bytes[n / 8] >> (7 - n % 8) & 1;
  return b;
}

inline void bytes_of(const Bits<64> &b, uint8_t *bytes) {
  // Bits are ORed in below, so old contents of the output must be cleared first.
  for (int i = 0; i < 8; ++i) bytes[i] = 0;
  for (int n = 0; n < 64; ++n) {
    bytes[n / 8] = static_cast<uint8_t>(bytes[n / 8] | b[n] << (7 - n % 8));
  }
}

// out[n] = in[table[n] - 1].
template <size_t N, size_t M>
Bits<N> permute(const Bits<M> &in, const uint8_t (&table)[N]) {
  // The table's length sets the width of the result, so one routine can reorder (kIP), drop bits
  // (kPC1, kPC2) or repeat them (kE). Entries count from 1 and must not exceed M, as the index is
  // not checked.
  Bits<N> out{};
  for (size_t n = 0; n < N; ++n) out[n] = in[table[n] - 1];
  return out;
}

// The sixteen 48-bit round keys K1..K16.
inline std::vector<Bits<48>> key_schedule(const uint8_t *key) {
  // kPC1 has no entry that is a multiple of 8, so the parity bits of the key drop out here and
  // cannot affect the round keys.
  const Bits<56> cd = permute(bits_of(key), kPC1);
  Bits<28> c{}, d{};
  for (int i = 0; i < 28; ++i) {
    c[i] = cd[i];
    d[i] = cd[28 + i];
  }
  std::vector<Bits<48>> ks;
  for (int r = 0; r < 16; ++r) {
    // C and D rotate left one place per pass, separately. The shifts add up to 28, so both halves
    // are back at their starting value after the last round.
    for (int s = 0; s < kShifts[r]; ++s) {
      // The first bits are saved because the shift below overwrites them; they re-enter at
      // position 27.
      const uint8_t c0 = c[0], d0 = d[0];
      for (int i = 0; i < 27; ++i) {
        c[i] = c[i + 1];
        d[i] = d[i + 1];
      }
      c[27] = c0;
      d[27] = d0;
    }
    // kPC2 numbers its input 1 to 56 across both halves, so D has to follow C at offset 28. The
    // halves themselves stay unpermuted for the next round's rotation.
    Bits<56> joined{};
    for (int i = 0; i < 28; ++i) {
      joined[i] = c[i];
      joined[28 + i] = d[i];
    }
    ks.push_back(permute(joined, kPC2));
  }
  return ks;
}

// f(R, K): E, XOR with K, S1..S8, P.
inline Bits<32> feistel(const Bits<32> &r, const Bits<48> &k) {
  // Expansion repeats the edge bits of neighbouring groups, turning 32 bits into eight groups of
  // six; the first group is bits 32, 1, 2, 3, 4, 5.
  Bits<48> x = permute(r, kE);
  for (int i = 0; i < 48; ++i) x[i] ^= k[i];
  Bits<32> s{};
  for (int box = 0; box < 8; ++box) {
    const uint8_t *b = &x[6 * box];
    // The outer two of the six bits choose the row and the inner four the column. For 011011 in
    // the first box, row is 1 and col is 13, so kS[0][1][13] gives 5.
    const int row = 2 * b[0] + b[5];
    const int col = 8 * b[1] + 4 * b[2] + 2 * b[3] + b[4];
    const int v = kS[box][row][col];
    // The four-bit value goes out high bit first, so 5 becomes 0, 1, 0, 1, matching the bit order
    // kP expects.
    for (int i = 0; i < 4; ++i) s[4 * box + i] = v >> (3 - i) & 1;
  }
  return permute(s, kP);
}

// One DES operation on 8 bytes.
inline void des(const uint8_t *key, const uint8_t *in, uint8_t *out,
                bool encrypt) {
  // The schedule is rebuilt on each call, so no state is kept between blocks.
  const auto ks = key_schedule(key);
  const Bits<64> ip = permute(bits_of(in), kIP);
  Bits<32> l{}, r{};
  for (int i = 0; i < 32; ++i) {
    l[i] = ip[i];
    r[i] = ip[32 + i];
  }
  for (int n = 0; n < 16; ++n) {
    // Decryption runs the same rounds with the keys in reverse, K16 first; feistel itself never
    // has to be inverted, since XORing the same value again cancels it.
    const Bits<32> f = feistel(r, ks[encrypt ? n : 15 - n]);
    for (int i = 0; i < 32; ++i) l[i] ^= f[i];
    // After the swap l holds the old right half and r the old left half XORed with f, which is the
    // FIPS round step.
    std::swap(l, r);
  }
  // After the last exchange l = L16 and r = R16; the preoutput is R16 L16.
  Bits<64> pre{};
  for (int i = 0; i < 32; ++i) {
    pre[i] = r[i];
    pre[32 + i] = l[i];
  }
  // The output is written only here, after the input has been read in full, so in and out may be
  // the same block.
  bytes_of(permute(pre, kFP), out);
}

}  // namespace ref
}  // namespace zyntest

#endif
