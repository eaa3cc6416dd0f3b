// SPDX-License-Identifier: MIT
// Random keys and messages against Nettle (public API only, a black box):
// single-DES ECB and triple-DES CBC in both directions.  Built natively when
// pkg-config finds nettle.
#include <gtest/gtest.h>
#include <zyncipher/des.h>

#include "tests/support/bytes.hpp"
#include "tests/support/des_support.hpp"
#include "tests/support/nettle_peer.hpp"

using zyntest::Bytes;
using zyntest::to_hex;

namespace {

TEST(DesNettle, SingleDesEcb) {
  zyntest::Rng rng(0x4e6574);
  for (int i = 0; i < 200; ++i) {
    // The message runs from one to five whole blocks: i = 0 gives 8 bytes, i = 4 gives 40, and i =
    // 5 starts again at 8.
    const Bytes key = rng.bytes(8), msg = rng.bytes(8 * (1 + i % 5));
    zyntest::Schedule s(key.data());
    // Decryption takes the same random bytes as its input, not the ciphertext just made, so an
    // error in one direction can't hide one in the other.
    for (bool enc : {true, false}) {
      Bytes want(msg.size()), got(msg.size());
      zyntest::nettle_des_ecb(enc, key.data(), msg.data(), msg.size(), want.data());
      for (size_t b = 0; b < msg.size(); b += 8) {
        des_ecb_encrypt(msg.data() + b, got.data() + b, s.ks, enc);
      }
      EXPECT_EQ(to_hex(want), to_hex(got))
          << "case " << i << " enc " << enc << " key " << to_hex(key);
    }
  }
}

TEST(DesNettle, TripleDesCbc) {
  zyntest::Rng rng(0x336465);
  for (int i = 0; i < 200; ++i) {
    const Bytes key = rng.bytes(24), iv0 = rng.bytes(8);
    // Zero to eight blocks; i = 0, 9, 18 and so on give an empty message.
    const Bytes msg = rng.bytes(8 * static_cast<size_t>(i % 9));
    zyntest::Schedule s1(key.data()), s2(key.data() + 8), s3(key.data() + 16);
    for (bool enc : {true, false}) {
      // Both calls work on the IV in place, so each side gets its own copy, taken afresh from iv0
      // for each direction.
      Bytes want(msg.size()), got(msg.size()), iv_want = iv0, iv_got = iv0;
      zyntest::nettle_des3_cbc(enc, key.data(), iv_want.data(), msg.data(), msg.size(),
                               want.data());
      des_ede3_cbc_encrypt(msg.data(), got.data(),
                           static_cast<int32_t>(msg.size()), s1.ks, s2.ks,
                           s3.ks, iv_got.data(), enc);
      EXPECT_EQ(to_hex(want), to_hex(got)) << "case " << i << " enc " << enc;
      // For an empty message the outputs compare equal trivially, and only this check on the IVs
      // says anything.
      EXPECT_EQ(to_hex(iv_want), to_hex(iv_got)) << "case " << i << " enc " << enc;
    }
  }
}

}  // namespace
