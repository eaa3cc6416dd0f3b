// SPDX-License-Identifier: MIT
// DES block transform: IP and FP exchange steps and the round function
// against bit-by-bit FIPS 46-3, the word-level routines' properties, and
// single DES against the bit-level reference for random keys and blocks.
#include <gtest/gtest.h>
#include <zyncipher/des.h>

#include <array>
#include <cstring>

#include "des/des_internal.hpp"
#include "tests/support/des_reference.hpp"
#include "tests/support/des_support.hpp"
#include "tests/support/bytes.hpp"

using zyntest::Bytes;
using zyntest::hex;
using zyntest::Schedule;
using zyntest::to_hex;
using Words = std::array<uint32_t, 2>;

namespace {

// A 64-bit FIPS bit string in the permuted representation: word 1 holds
// bits 1-32 (the left half), word 0 bits 33-64, half-bit j at word bit j-1.
Words permuted_of(const zyntest::ref::Bits<64> &b) {
  Words w{0, 0};
  for (int j = 0; j < 32; ++j) {
    w[1] |= static_cast<uint32_t>(b[j]) << j;
    w[0] |= static_cast<uint32_t>(b[32 + j]) << j;
  }
  return w;
}

zyntest::ref::Bits<64> single_bit(int n) {
  zyntest::ref::Bits<64> b{};
  b[n] = 1;
  return b;
}

TEST(DesBlock, InitialPermutationBitByBit) {
  for (int n = 0; n < 64; ++n) {
    const auto in = single_bit(n);
    uint8_t bytes[8];
    zyntest::ref::bytes_of(in, bytes);
    auto w = zyntest::words_of(bytes);
    zyncipher::des::initial_perm(w[0], w[1]);
    const Words want = permuted_of(zyntest::ref::permute(in, zyntest::ref::kIP));
    EXPECT_EQ(want[0], w[0]) << "input bit " << n + 1;
    EXPECT_EQ(want[1], w[1]) << "input bit " << n + 1;
  }
}

TEST(DesBlock, FinalPermutationBitByBit) {
  for (int n = 0; n < 64; ++n) {
    const auto in = single_bit(n);
    Words w = permuted_of(in);
    zyncipher::des::final_perm(w[0], w[1]);
    uint8_t want[8];
    zyntest::ref::bytes_of(zyntest::ref::permute(in, zyntest::ref::kFP), want);
    EXPECT_EQ(to_hex(want, 8), to_hex(zyntest::bytes_of(w)))
        << "input bit " << n + 1;
  }
}

TEST(DesBlock, FinalPermutationUndoesInitial) {
  zyntest::Rng rng(64);
  for (int i = 0; i < 64; ++i) {
    const uint32_t a = rng.word(), b = rng.word();
    uint32_t x = a, y = b;
    zyncipher::des::initial_perm(x, y);
    zyncipher::des::final_perm(x, y);
    EXPECT_EQ(a, x) << "case " << i;
    EXPECT_EQ(b, y) << "case " << i;
  }
}

// The round function with des_SPtrans against E, S1-S8 and P bit by bit,
// with the round key packed in the schedule layout.
TEST(DesBlock, RoundFunctionEqualsFips) {
  zyntest::Rng rng(1977);
  for (int i = 0; i < 256; ++i) {
    const Bytes key = rng.bytes(8);
    Schedule s(key.data());
    const auto fips_keys = zyntest::ref::key_schedule(key.data());
    const int round = i % 16;
    const uint32_t r = rng.word();
    zyntest::ref::Bits<32> rb{};
    for (int j = 0; j < 32; ++j) rb[j] = r >> j & 1;  // half-bit j+1 at bit j
    const auto f = zyntest::ref::feistel(rb, fips_keys[round]);
    uint32_t want = 0;
    for (int j = 0; j < 32; ++j) want |= static_cast<uint32_t>(f[j]) << j;
    const uint32_t got = zyncipher::des::feistel(
        des_SPtrans, zyncipher::des::rotl32(r, 3), s.ks[2 * round],
        s.ks[2 * round + 1]);
    EXPECT_EQ(want, zyncipher::des::rotr32(got, 3))
        << "case " << i << " key " << to_hex(key) << " round " << round + 1;
  }
}

// Every entry of the exported table against the bit-level reference: the
// six index bits are the S-box inputs b1..b6 (bit 0 = b1, the FIPS 46-3
// order after E), the entry is P of the S-box's four output bits alone, in
// the round representation (FIPS bit n of the round function's output at
// word bit (n + 2) mod 32).
TEST(DesBlock, SPtransEqualsSboxThenP) {
  for (int k = 0; k < 8; ++k) {
    for (int i = 0; i < 64; ++i) {
      const int b1 = i & 1, b2 = i >> 1 & 1, b3 = i >> 2 & 1, b4 = i >> 3 & 1,
                b5 = i >> 4 & 1, b6 = i >> 5 & 1;
      const int v = zyntest::ref::kS[k][2 * b1 + b6][8 * b2 + 4 * b3 + 2 * b4 + b5];
      zyntest::ref::Bits<32> sout{};
      for (int t = 0; t < 4; ++t) sout[4 * k + t] = static_cast<uint8_t>(v >> (3 - t) & 1);
      const auto p = zyntest::ref::permute(sout, zyntest::ref::kP);
      uint32_t want = 0;
      for (int j = 0; j < 32; ++j) want |= static_cast<uint32_t>(p[j]) << ((j + 3) % 32);
      ASSERT_EQ(want, des_SPtrans[k][i]) << "S" << k + 1 << ", index " << i;
    }
  }
}

TEST(DesBlock, EqualsBitLevelReference) {
  zyntest::Rng rng(2024);
  for (int i = 0; i < 200; ++i) {
    const Bytes key = rng.bytes(8), in = rng.bytes(8);
    Schedule s(key.data());
    for (int enc : {1, 0}) {
      uint8_t want[8];
      zyntest::ref::des(key.data(), in.data(), want, enc != 0);
      uint8_t got[8];
      des_ecb_encrypt(in.data(), got, s.ks, enc);
      EXPECT_EQ(to_hex(want, 8), to_hex(got, 8))
          << "case " << i << " enc " << enc << " key " << to_hex(key)
          << " in " << to_hex(in);
    }
  }
}

TEST(DesBlock, EncryptFlagsAndInverse) {
  zyntest::Rng rng(7);
  for (int i = 0; i < 32; ++i) {
    Schedule s(rng.bytes(8).data());
    const Words in{rng.word(), rng.word()};
    Words one = in;
    des_encrypt(one.data(), s.ks, 1);
    EXPECT_NE(in, one) << "case " << i;
    for (int flag : {2, -1, 0x7fffffff}) {
      Words w = in;
      des_encrypt(w.data(), s.ks, flag);
      EXPECT_EQ(one, w) << "case " << i << " flag " << flag;
    }
    des_encrypt(one.data(), s.ks, 0);
    EXPECT_EQ(in, one) << "case " << i;

    Words r = in;
    des_encrypt2(r.data(), s.ks, 1);
    des_encrypt2(r.data(), s.ks, 0);
    EXPECT_EQ(in, r) << "des_encrypt2 round trip, case " << i;
  }
}

// des_encrypt = FP o des_encrypt2 o IP, in both directions.
TEST(DesBlock, Encrypt2IsTheRoundsBetweenIpAndFp) {
  zyntest::Rng rng(8);
  for (int i = 0; i < 32; ++i) {
    Schedule s(rng.bytes(8).data());
    const Words in{rng.word(), rng.word()};
    for (int enc : {1, 0}) {
      Words full = in, rounds = in;
      des_encrypt(full.data(), s.ks, enc);
      zyncipher::des::initial_perm(rounds[0], rounds[1]);
      des_encrypt2(rounds.data(), s.ks, enc);
      zyncipher::des::final_perm(rounds[0], rounds[1]);
      EXPECT_EQ(full, rounds) << "case " << i << " enc " << enc;
    }
  }
}

TEST(DesBlock, TripleDes) {
  zyntest::Rng rng(9);
  for (int i = 0; i < 32; ++i) {
    const Bytes k1 = rng.bytes(8), k2 = rng.bytes(8), k3 = rng.bytes(8);
    Schedule s1(k1.data()), s2(k2.data()), s3(k3.data());
    const Words in{rng.word(), rng.word()};

    // One key three times is single DES.
    Words single = in, triple = in;
    des_encrypt(single.data(), s1.ks, 1);
    des_encrypt3(triple.data(), s1.ks, s1.ks, s1.ks);
    EXPECT_EQ(single, triple) << "case " << i;
    des_decrypt3(triple.data(), s1.ks, s1.ks, s1.ks);
    EXPECT_EQ(in, triple) << "case " << i;

    // EDE with three keys, and its inverse.
    Words ede = in, want = in;
    des_encrypt3(ede.data(), s1.ks, s2.ks, s3.ks);
    des_encrypt(want.data(), s1.ks, 1);
    des_encrypt(want.data(), s2.ks, 0);
    des_encrypt(want.data(), s3.ks, 1);
    EXPECT_EQ(want, ede) << "case " << i;
    des_decrypt3(ede.data(), s1.ks, s2.ks, s3.ks);
    EXPECT_EQ(in, ede) << "case " << i;
  }
}

TEST(DesBlock, EcbInPlace) {
  zyntest::Rng rng(10);
  for (int i = 0; i < 16; ++i) {
    Schedule s(rng.bytes(8).data());
    const Bytes in = rng.bytes(8);
    for (int enc : {1, 0}) {
      uint8_t out[8], buf[8];
      std::memcpy(buf, in.data(), 8);
      des_ecb_encrypt(in.data(), out, s.ks, enc);
      des_ecb_encrypt(buf, buf, s.ks, enc);
      EXPECT_EQ(to_hex(out, 8), to_hex(buf, 8)) << "case " << i;
    }
  }
}

// The transforms never touch the reserved words.
TEST(DesBlock, ReservedWordsUnread) {
  const Bytes key = hex("133457799bbcdff1");
  Schedule a(key.data()), b(key.data());
  for (int i = 32; i < 48; ++i) b.ks[i] = 0x12345678u * static_cast<uint32_t>(i);
  Words x{1, 2}, y{1, 2};
  des_encrypt(x.data(), a.ks, 1);
  des_encrypt(y.data(), b.ks, 1);
  EXPECT_EQ(x, y);
}

}  // namespace
