// SPDX-License-Identifier: MIT
// Rijndael core: the compile-time tables against slow GF(2^8) references,
// the key schedule against FIPS-197 Appendix A and a byte-wise reference
// expansion, the one-block transforms against FIPS-197 Appendix C, and the
// behaviour for round counts other than 10, 12 and 14.
#include <zyncipher/rijndael.h>

#include <cstring>

#include "aes/aes_tables.hpp"
#include "tests/support/aes_support.hpp"

using zyntest::Bytes;
using zyntest::hex;
using zyntest::to_hex;

namespace {

// --- slow references, written from FIPS-197 without tables ----------------

uint8_t gf_mul(uint8_t a, uint8_t b) {  // FIPS-197 4.2, bit by bit
  // Shift-and-add product: each set bit of b adds (XORs) the current a, and a doubles each turn.
  // For gf_mul(0x80, 2) the first turn adds nothing and turns a into 0x1b, the second adds it, so
  // the result is 0x1b.
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & 1) r ^= a;
    // The top bit has to be read before the shift, because the cast to uint8_t drops it. When it
    // was set, the XOR with 0x1b reduces the product modulo the field polynomial.
    const bool hi = (a & 0x80) != 0;
    a = static_cast<uint8_t>(a << 1);
    if (hi) a ^= 0x1b;
    b >>= 1;
  }
  return r;
}

uint8_t gf_inv(uint8_t x) {  // brute force; 0 maps to 0
  if (x == 0) return 0;
  for (int y = 1; y < 256; ++y) {
    if (gf_mul(x, static_cast<uint8_t>(y)) == 1) return static_cast<uint8_t>(y);
  }
  // Not reached for a valid field product, since each non-zero element has an inverse among 1 to
  // 255.
  return 0;
}

uint8_t ref_sbox(uint8_t x) {  // FIPS-197 5.1.1: inverse, then affine map
  const uint8_t b = gf_inv(x);
  // Builds the result bit by bit: bit i is the XOR of five bits of the inverse and bit i of 0x63.
  // For x = 0 the inverse is 0 and 0x63 remains; for x = 1 the inverse sets bits 0 to 4, and 0x1f
  // ^ 0x63 = 0x7c.
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) {
    const int bit = ((b >> i) ^ (b >> ((i + 4) % 8)) ^ (b >> ((i + 5) % 8)) ^
                     (b >> ((i + 6) % 8)) ^ (b >> ((i + 7) % 8)) ^ (0x63 >> i)) & 1;
    r = static_cast<uint8_t>(r | bit << i);
  }
  return r;
}

// FIPS-197 5.2 KeyExpansion on bytes: w[i] is 4 bytes, Rcon by xtime.
Bytes ref_expand(const Bytes &key) {
  // Keys of 16, 24 and 32 bytes give nk = 4, 6 and 8, nr = 10, 12 and 14, and a schedule of 176,
  // 208 and 240 bytes.
  const int nk = static_cast<int>(key.size() / 4), nr = nk + 6;
  Bytes w(static_cast<size_t>(16 * (nr + 1)));
  std::memcpy(w.data(), key.data(), key.size());
  uint8_t rcon = 1;
  for (int i = nk; i < 4 * (nr + 1); ++i) {
    uint8_t t[4];
    std::memcpy(t, &w[static_cast<size_t>(4 * (i - 1))], 4);
    if (i % nk == 0) {
      // The rotation overwrites t[0] first, so its old value is kept for t[3].
      const uint8_t t0 = t[0];
      t[0] = static_cast<uint8_t>(ref_sbox(t[1]) ^ rcon);
      t[1] = ref_sbox(t[2]);
      t[2] = ref_sbox(t[3]);
      t[3] = ref_sbox(t0);
      // Doubling in the field, not in the integers: after 0x80 comes 0x1b and then 0x36, which the
      // ninth and tenth steps of a 16-byte key need.
      rcon = gf_mul(rcon, 2);
    } else if (nk > 6 && i % nk == 4) {
      // Reached only for 32-byte keys (nk = 8), first at word 12: the S-box alone, with no
      // rotation and no constant.
      for (auto &b : t) b = ref_sbox(b);
    }
    for (int j = 0; j < 4; ++j) {
      w[static_cast<size_t>(4 * i + j)] =
          static_cast<uint8_t>(w[static_cast<size_t>(4 * (i - nk) + j)] ^ t[j]);
    }
  }
  return w;
}

// An array parameter is a pointer here, so sizeof rk would not give the array's size; the caller
// passes n, which must not exceed it. The bytes come out in memory order, ready to compare with
// the byte-wise reference.
Bytes bytes_of(const rijndael_roundKeys rk, size_t n) {
  Bytes b(n);
  std::memcpy(b.data(), rk, n);
  return b;
}

}  // namespace

// --- tables ------------------------------------------------------------------

TEST(AesTables, SboxesMatchInversionAndAffineMap) {
  namespace a = zyncipher::aes;
  for (int x = 0; x < 256; ++x) {
    const uint8_t s = ref_sbox(static_cast<uint8_t>(x));
    ASSERT_EQ(a::kSbox[x], s) << "x=" << x;
    // Looking up s for all 256 values of x also covers the whole inverse table: two equal s would
    // need one entry to hold two different x.
    ASSERT_EQ(a::kInvSbox[s], x) << "x=" << x;
  }
}

TEST(AesTables, RowTablesAreTheMatrixColumnsTimesTheSbox) {
  namespace a = zyncipher::aes;
  // M is the MixColumns matrix and N its inverse, both indexed [row][column].
  static const uint8_t M[4][4] = {{2, 3, 1, 1}, {1, 2, 3, 1}, {1, 1, 2, 3}, {3, 1, 1, 2}};
  static const uint8_t N[4][4] = {{0x0e, 0x0b, 0x0d, 0x09}, {0x09, 0x0e, 0x0b, 0x0d},
                                  {0x0d, 0x09, 0x0e, 0x0b}, {0x0b, 0x0d, 0x09, 0x0e}};
  for (int k = 0; k < 4; ++k) {
    for (int x = 0; x < 256; ++x) {
      const uint8_t s = a::kSbox[x], is = a::kInvSbox[x], v = static_cast<uint8_t>(x);
      for (int i = 0; i < 4; ++i) {
        // Byte i of a table word, counted from the low end, belongs to matrix row i. For k = 0 and
        // x = 0 the S-box gives 0x63, and the rows 2, 1, 1, 3 make kEnc[0][0] = 0xa56363c6.
        const int sh = 8 * i;
        ASSERT_EQ((a::kEnc[k][x] >> sh) & 0xff, gf_mul(M[i][k], s)) << k << " " << x;
        ASSERT_EQ((a::kDec[k][x] >> sh) & 0xff, gf_mul(N[i][k], is)) << k << " " << x;
        // kInvMix is checked against x itself, with no S-box: the plain inverse column mix, unlike
        // kDec, which has the inverse S-box folded in.
        ASSERT_EQ((a::kInvMix[k][x] >> sh) & 0xff, gf_mul(N[i][k], v)) << k << " " << x;
      }
    }
  }
  for (int s = 0; s < 30; ++s) {
    uint8_t c = 1;
    // The expected constant is x^s, found by s doublings from 1: s = 0 gives 1 and s = 8 gives
    // 0x1b.
    for (int i = 0; i < s; ++i) c = gf_mul(c, 2);
    EXPECT_EQ(a::kRcon[s], c) << "s=" << s;
  }
}

// --- key schedule --------------------------------------------------------------

namespace {
// One printed excerpt of a key schedule. The key's length has to match rounds (4 * (rounds - 6)
// bytes), and first plus the number of words must stay within 4 * (rounds + 1).
struct Expansion {
  const char *key;
  int rounds;
  // Printed words of the schedule: index of the first, then the words.
  int first;
  const char *words;
  const char *src;
};
// A key may appear in several rows, each checking another stretch of its schedule, such as words 6
// to 11 and 48 to 51 of the 24-byte key.
const Expansion kExpansions[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", 10, 4,
     "a0fafe17 88542cb1 23a33939 2a6c7605 f2c295f2 7a96b943 5935807a 7359f67f "
     "3d80477d 4716fe3e 1e237e44 6d7a883b ef44a541 a8525b7f b671253b db0bad00 "
     "d4d1c6f8 7c839d87 caf2b8bc 11f915bc 6d88a37a 110b3efd dbf98641 ca0093fd "
     "4e54f70e 5f5fc9f3 84a64fb2 4ea6dc4f ead27321 b58dbad2 312bf560 7f8d292f "
     "ac7766f3 19fadc21 28d12941 575c006e d014f9a8 c9ee2589 e13f0cc8 b6630ca6",
     "FIPS-197 A.1"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 12, 6,
     "fe0c91f7 2402f5a5 ec12068e 6c827f6b 0e7a95b9 5c56fec2", "FIPS-197 A.2 (w6..w11)"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 12, 48,
     "e98ba06f 448c773c 8ecc7204 01002202", "FIPS-197 A.2 (w48..w51)"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 14, 8,
     "9ba35411 8e6925af a51a8b5f 2067fcde a8b09c1a 93d194cd be49846e b75d5b9a",
     "FIPS-197 A.3 (w8..w15)"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 14, 56,
     "fe4890d1 e6188d0b 046df344 706c631e", "FIPS-197 A.3 (w56..w59)"},
    {"000102030405060708090a0b0c0d0e0f", 10, 4, "d6aa74fd d2af72fa daa678f1 d6ab76fe",
     "FIPS-197 C.1 round[1].k_sch"},
    {"000102030405060708090a0b0c0d0e0f", 10, 40, "13111d7f e3944a17 f307a78b 4d2b30c5",
     "FIPS-197 C.1 round[10].k_sch"},
};
}  // namespace

TEST(AesKeySchedule, MatchesPrintedWordsAndByteWiseReference) {
  for (size_t c = 0; c < sizeof kExpansions / sizeof kExpansions[0]; ++c) {
    const Expansion &e = kExpansions[c];
    SCOPED_TRACE(testing::Message() << "case " << c << " (" << e.src << ")");
    const Bytes key = hex(e.key);
    const Bytes key_copy = key;
    rijndael_roundKeys rk;
    // The fill makes bytes that the key schedule does not write recognisable in the tail check
    // below.
    std::memset(rk, 0xa5, sizeof rk);
    ASSERT_EQ(rijndaelKeySched(key.data(), rk, e.rounds), 0);
    EXPECT_EQ(key, key_copy) << "key bytes changed";
    const size_t used = static_cast<size_t>(16 * (e.rounds + 1));
    const Bytes got = bytes_of(rk, sizeof rk);
    // Every word of the schedule, then the printed ones, then the tail.
    EXPECT_EQ(to_hex(got.data(), used), to_hex(ref_expand(key)));
    const Bytes printed = hex(e.words);
    // first counts words of 4 bytes, so an excerpt at word 48 starts at byte 192.
    EXPECT_EQ(to_hex(got.data() + 4 * e.first, printed.size()), to_hex(printed));
    EXPECT_EQ(to_hex(got.data() + used, sizeof rk - used),
              to_hex(Bytes(sizeof rk - used, 0xa5)))
        << "bytes behind round key R written";
  }
}

TEST(AesKeySchedule, EncToDecConvertsOnlyTheInnerRoundKeys) {
  for (const int rounds : {10, 12, 14}) {
    Bytes key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    // R rounds take R - 6 key columns here: the 32-byte key is cut to 16, 24 or 32 bytes.
    key.resize(static_cast<size_t>(4 * (rounds - 6)));
    rijndael_roundKeys enc, dec;
    // Gives the bytes behind round key R a defined value, so that they can be compared after the
    // conversion.
    std::memset(enc, 0x5a, sizeof enc);
    rijndaelKeySched(key.data(), enc, rounds);
    // The conversion works in place, so it runs on a copy and the encryption schedule stays for
    // comparison.
    std::memcpy(dec, enc, sizeof enc);
    ASSERT_EQ(rijndaelKeyEncToDec(dec, rounds), 0);
    const Bytes e = bytes_of(enc, sizeof enc), d = bytes_of(dec, sizeof dec);
    // Byte offset of round key R. For R = 10 it is 160, and the inner columns checked below are 4
    // to 39.
    const size_t last = static_cast<size_t>(16 * rounds);
    EXPECT_EQ(to_hex(d.data(), 16), to_hex(e.data(), 16)) << "round key 0, R=" << rounds;
    EXPECT_EQ(to_hex(d.data() + last, sizeof enc - last),
              to_hex(e.data() + last, sizeof enc - last))
        << "round key R and the bytes behind it, R=" << rounds;
    // Inner keys: InvMixColumns of each column (FIPS-197 5.3.3 by hand).
    for (size_t col = 4; col < last / 4; ++col) {
      const uint8_t *a = &e[4 * col];
      static const uint8_t N[4][4] = {{0x0e, 0x0b, 0x0d, 0x09}, {0x09, 0x0e, 0x0b, 0x0d},
                                      {0x0d, 0x09, 0x0e, 0x0b}, {0x0b, 0x0d, 0x09, 0x0e}};
      for (int i = 0; i < 4; ++i) {
        uint8_t v = 0;
        // Matrix row times column, with XOR as the field's addition.
        for (int k = 0; k < 4; ++k) v ^= gf_mul(N[i][k], a[k]);
        ASSERT_EQ(d[4 * col + static_cast<size_t>(i)], v) << "R=" << rounds << " column " << col;
      }
    }
    // InvMixColumns leaves a column of four equal bytes as it is; this shows that the key used
    // makes the conversion visible.
    EXPECT_NE(to_hex(d.data() + 16, 16), to_hex(e.data() + 16, 16));
  }
}

// --- one-block transforms ------------------------------------------------------

namespace {
// One block example in hex. The test derives the round count from the key's length, so a row does
// not state it.
struct Kat {
  const char *key, *in, *out;
  const char *src;
};
const Kat kFips197C[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a", "FIPS-197 C.1"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191",
     "FIPS-197 C.2"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089",
     "FIPS-197 C.3"},
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32", "FIPS-197 B"},
};
}  // namespace

TEST(AesTransform, Fips197ExamplesBothDirectionsInAndOutOfPlace) {
  for (size_t c = 0; c < sizeof kFips197C / sizeof kFips197C[0]; ++c) {
    const Kat &k = kFips197C[c];
    SCOPED_TRACE(testing::Message() << "case " << c << " (" << k.src << ")");
    const Bytes key = hex(k.key), in = hex(k.in), out = hex(k.out);
    const int rounds = static_cast<int>(key.size() / 4 + 6);
    rijndael_roundKeys enc, dec;
    ASSERT_EQ(rijndaelKeySched(key.data(), enc, rounds), 0);
    // The decryption schedule is made from a finished encryption schedule, so the expansion has to
    // come first.
    std::memcpy(dec, enc, sizeof enc);
    ASSERT_EQ(rijndaelKeyEncToDec(dec, rounds), 0);

    uint8_t buf[17];
    // A guard byte behind the block, checked after both directions for a write past 16 bytes.
    buf[16] = 0xee;
    EXPECT_EQ(rijndael_Encrypt(in.data(), buf, enc, rounds), 0);
    EXPECT_EQ(to_hex(buf, 16), k.out);
    // Decrypts the printed ciphertext, not the buffer, so this check does not depend on what
    // encryption produced.
    EXPECT_EQ(rijndael_Decrypt(out.data(), buf, dec, rounds), 0);
    EXPECT_EQ(to_hex(buf, 16), k.in);
    EXPECT_EQ(buf[16], 0xee);

    std::memcpy(buf, in.data(), 16);
    EXPECT_EQ(rijndael_Encrypt(buf, buf, enc, rounds), 0);
    EXPECT_EQ(to_hex(buf, 16), k.out) << "in place";
    EXPECT_EQ(rijndael_Decrypt(buf, buf, dec, rounds), 0);
    EXPECT_EQ(to_hex(buf, 16), k.in) << "in place";

    // No alignment needed: odd addresses for both blocks.
    uint8_t odd[40];
    // The input takes bytes 1 to 16 and the output bytes 19 to 34, so the two blocks do not
    // overlap.
    std::memcpy(odd + 1, in.data(), 16);
    rijndael_Encrypt(odd + 1, odd + 19, enc, rounds);
    EXPECT_EQ(to_hex(odd + 19, 16), k.out) << "unaligned";
  }
}

// --- round counts other than 10, 12, 14 (documented in rijndael.h) ------------

TEST(AesOddRounds, KeySchedWritesRoundKeysZeroToROrNothing) {
  const Bytes key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  for (const int rounds : {-100, -1, 0, 1, 6, 7, 8, 9, 11, 13, 15, 16, 1000}) {
    // The key sits at the end of a buffer: reading beyond its rounds - 6
    // columns would leave it (ASan and valgrind watch the heap copy).
    const size_t kb = rounds >= 7 && rounds <= 14 ? static_cast<size_t>(4 * (rounds - 6)) : 0;
    Bytes keybuf(key.begin(), key.begin() + static_cast<long>(kb));
    rijndael_roundKeys rk;
    std::memset(rk, 0xa5, sizeof rk);
    // Without a key length for this R keybuf is empty and its data() may be null, so the full key
    // is passed instead. The return value is 0 even when nothing is written.
    EXPECT_EQ(rijndaelKeySched(kb ? keybuf.data() : key.data(), rk, rounds), 0);
    const Bytes got = bytes_of(rk, sizeof rk);
    // R = 9 takes a 12-byte key and writes 160 bytes; with R outside 7 to 14 the whole array must
    // still hold the fill.
    const size_t written = kb ? static_cast<size_t>(16 * (rounds + 1)) : 0;
    EXPECT_EQ(to_hex(got.data() + written, sizeof rk - written),
              to_hex(Bytes(sizeof rk - written, 0xa5)))
        << "R=" << rounds;
    if (kb) {
      // The first n columns are the key; every later column follows the
      // FIPS-197 recurrence w[i] = w[i-n] ^ (i % n == 0 ? f(w[i-1]) : w[i-1]).
      EXPECT_EQ(to_hex(got.data(), kb), to_hex(keybuf)) << "R=" << rounds;
      const size_t n = kb / 4;
      for (size_t i = n; i < written / 4; ++i) {
        // Columns at multiples of n also involve the S-box and a constant and are left out. With R
        // = 7, n is 1 and all are skipped; the next test covers that case. For R = 13 (n = 7) the
        // plain XOR is expected at i % n == 4 too, where ref_expand would apply the S-box, so it
        // cannot serve as the reference here.
        if (i % n == 0) continue;
        for (size_t j = 0; j < 4; ++j) {
          ASSERT_EQ(got[4 * i + j], got[4 * (i - n) + j] ^ got[4 * (i - 1) + j])
              << "R=" << rounds << " w" << i;
        }
      }
    }
  }
}

// Seven rounds: one key column, 31 generation steps, so the constants run
// one past the 30 of the table, to x^30 = 0x39 (rijndael.h).  Steps 1 to 30
// take their constant from the slow GF(2^8) product, the last one from the
// documented value as written.
TEST(AesOddRounds, SevenRoundsUseConstantsUpToXToTheThirty) {
  const Bytes key = hex("2b7e1516");
  rijndael_roundKeys rk;
  rijndaelKeySched(key.data(), rk, 7);
  // Eight round keys of 16 bytes, which is 32 columns, the first being the key itself.
  const Bytes got = bytes_of(rk, 128);
  uint8_t rc = 1;
  for (size_t i = 1; i < 32; ++i) {
    const uint8_t *p = &got[4 * (i - 1)];  // Nk = 1: w[i] = w[i-1] ^ f(w[i-1])
    const uint8_t want[4] = {static_cast<uint8_t>(p[0] ^ ref_sbox(p[1]) ^ rc),
                             static_cast<uint8_t>(p[1] ^ ref_sbox(p[2])),
                             static_cast<uint8_t>(p[2] ^ ref_sbox(p[3])),
                             static_cast<uint8_t>(p[3] ^ ref_sbox(p[0]))};
    ASSERT_EQ(to_hex(&got[4 * i], 4), to_hex(want, 4)) << "w" << i;
    // Sets the constant for step i + 1, so step i uses x^(i-1): the literal is chosen after step
    // 30 and used in step 31.
    rc = i < 30 ? gf_mul(rc, 2) : uint8_t{0x39};
  }
}

TEST(AesOddRounds, EncToDecLeavesTheArrayForROutsideTwoToFourteen) {
  for (const int rounds : {-7, -1, 0, 1, 15, 16, 99}) {
    rijndael_roundKeys rk;
    // The bytes within a column differ on purpose: a uniform fill would pass through InvMixColumns
    // unchanged and hide an unwanted conversion.
    for (size_t i = 0; i < sizeof rk; ++i) reinterpret_cast<uint8_t *>(rk)[i] = static_cast<uint8_t>(i);
    const Bytes before = bytes_of(rk, sizeof rk);
    EXPECT_EQ(rijndaelKeyEncToDec(rk, rounds), 0);
    EXPECT_EQ(bytes_of(rk, sizeof rk), before) << "R=" << rounds;
  }
}

TEST(AesOddRounds, TransformsInvertForOneToFourteenAndZeroOtherwise) {
  const Bytes key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const Bytes in = hex("00112233445566778899aabbccddeeff");
  for (int rounds = 1; rounds <= 14; ++rounds) {
    rijndael_roundKeys enc, dec;
    // Fill the schedule of R rounds from a 14-round expansion; the
    // transforms take any schedule.
    rijndaelKeySched(key.data(), enc, 14);
    std::memcpy(dec, enc, sizeof enc);
    // Must get the same R as the transforms: it decides which round keys count as inner, and round
    // key R has to stay unconverted.
    rijndaelKeyEncToDec(dec, rounds);
    uint8_t c[16], p[16];
    rijndael_Encrypt(in.data(), c, enc, rounds);
    rijndael_Decrypt(c, p, dec, rounds);
    EXPECT_EQ(to_hex(p, 16), to_hex(in)) << "R=" << rounds;
    // The round trip alone would also hold if both transforms merely copied the block.
    EXPECT_NE(to_hex(c, 16), to_hex(in)) << "R=" << rounds;
  }
  for (const int rounds : {-1, 0, 15, 64}) {
    rijndael_roundKeys rk{};
    uint8_t out[18];
    // The block goes to bytes 1 to 16, so bytes 0 and 17 act as guards. The expected text is 16
    // zero bytes between two untouched 0x77.
    std::memset(out, 0x77, sizeof out);
    EXPECT_EQ(rijndael_Encrypt(in.data(), out + 1, rk, rounds), 0);
    EXPECT_EQ(to_hex(out, 18), "77" + std::string(32, '0') + "77") << "R=" << rounds;
    // Refilled so that zeros left by the encryption cannot pass for output of the decryption.
    std::memset(out, 0x77, sizeof out);
    EXPECT_EQ(rijndael_Decrypt(in.data(), out + 1, rk, rounds), 0);
    EXPECT_EQ(to_hex(out, 18), "77" + std::string(32, '0') + "77") << "R=" << rounds;
  }
}
