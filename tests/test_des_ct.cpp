// SPDX-License-Identifier: MIT
// The constant-time f(R, K) of the target (and the lanes), which the cores
// of ZYNCIPHER_CONSTANT_TIME builds use, against the des_SPtrans round
// function, on every input of every S-box and on random words; in every
// build, since f is all in des_ct.hpp.  (The constant-time key schedule meets
// the bit-level FIPS 46-3 schedule in test_des_schedule.)
#include <gtest/gtest.h>
#include <zyncipher/des.h>

#include "des/des_ct.hpp"
#include "des/des_internal.hpp"
#include "tests/support/bytes.hpp"

namespace {

using zyncipher::des::feistel;
namespace ct = zyncipher::des::ct;

// Input i for all eight S-boxes at once: bits 2-7 of each byte of v ^ k0
// and of rotr(v ^ k1, 4); the unused bits 0-1 of each byte random.
TEST(DesConstantTime, EverySboxInput) {
  zyntest::Rng rng(46);
  for (uint32_t i = 0; i < 64; ++i) {
    for (int n = 0; n < 16; ++n) {
      const uint32_t v = rng.word(), noise = rng.word() & 0x03030303u;
      const uint32_t in = i << 2 | i << 10 | i << 18 | i << 26;
      const uint32_t k0 = v ^ in ^ noise;
      const uint32_t k1 = v ^ zyncipher::des::rotl32(in ^ (noise >> 1), 4);
      ASSERT_EQ(feistel(des_SPtrans, v, k0, k1), ct::feistel(v, k0, k1))
          << "S-box input " << i << " v " << v << " k " << k0 << " " << k1;
    }
  }
}

TEST(DesConstantTime, RandomWords) {
  zyntest::Rng rng(3);
  for (int n = 0; n < 100000; ++n) {
    const uint32_t v = rng.word(), k0 = rng.word(), k1 = rng.word();
    const uint32_t want = feistel(des_SPtrans, v, k0, k1);
    ASSERT_EQ(want, ct::feistel(v, k0, k1))
        << "case " << n << " v " << v << " k " << k0 << " " << k1;
    // The lanes, which the multi-block cores of 64-bit hosts use.
    ASSERT_EQ(want, ct::feistel_on(ct::PlainPairs{ct::kTables.pair}, v, k0, k1))
        << "case " << n;
  }
}

}  // namespace
