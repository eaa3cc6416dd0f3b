// SPDX-License-Identifier: MIT
// Constant AES tables, derived at compile time from FIPS-197: GF(2^8)
// modulo x^8 + x^4 + x^3 + x + 1 (section 4.2), the S-box and its inverse
// (5.1.1, 5.3.2), the round constants (5.2) and the four row tables of the
// round functions (5.1.3 MixColumns, 5.3.3 InvMixColumns).  Column words
// hold row 0 in their least significant byte; table k of a family is
// table 0 rotated left by 8k bits.  Inline variables: one copy in .rodata.
#ifndef ZYNCIPHER_AES_TABLES_HPP
#define ZYNCIPHER_AES_TABLES_HPP

#include <stdint.h>

namespace zyncipher {
namespace aes {

namespace gen {

constexpr uint8_t xtime(uint8_t b) {
  return static_cast<uint8_t>((b << 1) ^ ((b & 0x80) != 0 ? 0x1b : 0));
}

constexpr uint8_t mul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  for (; b != 0; b = static_cast<uint8_t>(b >> 1), a = xtime(a)) {
    if ((b & 1) != 0) r = static_cast<uint8_t>(r ^ a);
  }
  return r;
}

constexpr uint8_t rotl8(uint8_t x, int n) {
  return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

constexpr uint32_t rotl32(uint32_t x, int n) {
  return n == 0 ? x : (x << n) | (x >> (32 - n));
}

struct ByteTable {
  uint8_t v[256];
};
struct WordFamily {
  uint32_t t[4][256];
};
struct Rcon {
  uint32_t v[30];
};

// Walks p over the powers of the generator 3 and q over the powers of its
// inverse, so q = p^-1 at every step: one pass, no inverse search.  The
// affine map of FIPS-197 5.1.1 is b ^ rotl(b,1..4) ^ 0x63.
constexpr ByteTable make_sbox() {
  ByteTable s{};
  uint8_t p = 1, q = 1;
  do {
    p = static_cast<uint8_t>(p ^ xtime(p));  // p * 3
    q = static_cast<uint8_t>(q ^ (q << 1));  // q / 3 = q * 0xf6
    q = static_cast<uint8_t>(q ^ (q << 2));
    q = static_cast<uint8_t>(q ^ (q << 4));
    if ((q & 0x80) != 0) q = static_cast<uint8_t>(q ^ 0x09);
    s.v[p] = static_cast<uint8_t>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^
                                  rotl8(q, 4) ^ 0x63);
  } while (p != 1);
  s.v[0] = 0x63;  // 0 has no inverse; FIPS-197 maps it to 0
  return s;
}

constexpr ByteTable make_inverse(const ByteTable &s) {
  ByteTable r{};
  for (int x = 0; x < 256; ++x) r.v[s.v[x]] = static_cast<uint8_t>(x);
  return r;
}

// Table k, entry x: byte i = col[i] * sub[x] rotated by k rows, where col
// is column 0 of the (Inv)MixColumns matrix, i.e. the matrix applied to a
// column holding sub[x] in row k and zeros elsewhere.
constexpr WordFamily make_family(const ByteTable &sub, const uint8_t (&col)[4]) {
  WordFamily f{};
  for (int x = 0; x < 256; ++x) {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) {
      w |= static_cast<uint32_t>(mul(col[i], sub.v[x])) << (8 * i);
    }
    for (int k = 0; k < 4; ++k) f.t[k][x] = rotl32(w, 8 * k);
  }
  return f;
}

constexpr ByteTable make_identity() {
  ByteTable t{};
  for (int x = 0; x < 256; ++x) t.v[x] = static_cast<uint8_t>(x);
  return t;
}

// Entry s = x^s in GF(2^8) (FIPS-197 5.2, Rcon[s + 1]).
constexpr Rcon make_rcon() {
  Rcon r{};
  uint8_t c = 1;
  for (int s = 0; s < 30; ++s, c = xtime(c)) r.v[s] = c;
  return r;
}

// Column 0 of MixColumns (rows 02 01 01 03) and InvMixColumns (0e 09 0d 0b).
constexpr uint8_t kMixCol0[4] = {0x02, 0x01, 0x01, 0x03};
constexpr uint8_t kInvMixCol0[4] = {0x0e, 0x09, 0x0d, 0x0b};

inline constexpr ByteTable kSboxT = make_sbox();
inline constexpr ByteTable kInvSboxT = make_inverse(kSboxT);
inline constexpr Rcon kRconT = make_rcon();
inline constexpr WordFamily kEncT = make_family(kSboxT, kMixCol0);
inline constexpr WordFamily kDecT = make_family(kInvSboxT, kInvMixCol0);
inline constexpr WordFamily kInvMixT = make_family(make_identity(), kInvMixCol0);

}  // namespace gen

inline constexpr const uint8_t (&kSbox)[256] = gen::kSboxT.v;
inline constexpr const uint8_t (&kInvSbox)[256] = gen::kInvSboxT.v;
inline constexpr const uint32_t (&kRcon)[30] = gen::kRconT.v;
inline constexpr const uint32_t (&kEnc)[4][256] = gen::kEncT.t;
inline constexpr const uint32_t (&kDec)[4][256] = gen::kDecT.t;
inline constexpr const uint32_t (&kInvMix)[4][256] = gen::kInvMixT.t;

// Sample entries printed in FIPS-197 and its companion documents.
static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xed && kSbox[0xff] == 0x16);
static_assert(kInvSbox[0x00] == 0x52 && kInvSbox[0xed] == 0x53);
static_assert(kEnc[0][0x00] == 0xa56363c6u);
static_assert(kDec[0][0x00] == 0x50a7f451u);
static_assert(kInvMix[0][0x01] == 0x0b0d090eu);
static_assert(kEnc[1][0x00] == 0x6363c6a5u && kEnc[3][0x00] == 0xc6a56363u);
constexpr bool enc_byte1_is_sbox() {
  for (int x = 0; x < 256; ++x) {
    if (((kEnc[0][x] >> 8) & 0xff) != kSbox[x]) return false;
  }
  return true;
}
static_assert(enc_byte1_is_sbox());
constexpr bool rcon_matches() {
  constexpr uint8_t want[30] = {
      0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36,
      0x6c, 0xd8, 0xab, 0x4d, 0x9a, 0x2f, 0x5e, 0xbc, 0x63, 0xc6,
      0x97, 0x35, 0x6a, 0xd4, 0xb3, 0x7d, 0xfa, 0xef, 0xc5, 0x91};
  for (int s = 0; s < 30; ++s) {
    if (kRcon[s] != want[s]) return false;
  }
  return true;
}
static_assert(rcon_matches());
static_assert(sizeof kSbox + sizeof kRcon + sizeof kInvMix + sizeof kEnc +
                  sizeof kDec + sizeof kInvSbox ==
              12920);

}  // namespace aes
}  // namespace zyncipher

#endif
