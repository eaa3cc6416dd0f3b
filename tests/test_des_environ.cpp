// SPDX-License-Identifier: MIT
// The DES and triple-DES descriptors behind the streaming front end: plain
// CBC over the padded message whatever the grouping of updates, the chain
// in working_iv, direction switches with a NULL key.  Their records are
// checked with all descriptors in test_frontend.cpp.
#include <gtest/gtest.h>
#include <zyncipher/cipher.h>
#include <zyncipher/des.h>

#include <cstring>
#include <vector>

#include "tests/support/des_support.hpp"
#include "tests/support/stream.hpp"

using zyntest::Bytes;
using zyntest::hex;
using zyntest::Schedule;
using zyntest::to_hex;

namespace {

const Bytes kKey = hex("0123456789abcdef");
const Bytes kKey3 = hex("0123456789abcdef23456789abcdef01456789abcdef0123");
const Bytes kIv = hex("1234567890abcdef");
const Bytes kMsg21 = hex("4e6f77206973207468652074696d6520666f722061");

// Streams msg through a fresh context (or keep) in updates of the given
// sizes (the rest in a last update), then the final.  Returns the output;
// every call must succeed.
Bytes stream(const CIPHER_Environ *env, const Bytes &key, int dir,
             const Bytes &msg, const std::vector<size_t> &groups,
             CIPHER_Context *keep = nullptr) {
  CIPHER_Context local;
  CIPHER_Context &ctx = keep ? *keep : local;
  std::memset(&ctx, 0, sizeof ctx);
  EXPECT_EQ(1, CIPHER_Init(&ctx, env, key.data(), kIv.data(), dir));
  const zyntest::Streamed r = zyntest::stream(ctx, msg, groups);
  EXPECT_TRUE(r.ok);
  return r.out;
}

// Plain DES-CBC of the message with the front end's padding appended.
Bytes padded_cbc(const Bytes &msg) {
  Bytes p = msg;
  const size_t n = 8 - msg.size() % 8;
  p.insert(p.end(), n, static_cast<uint8_t>(n));
  Schedule s(kKey.data());
  Bytes out(p.size()), iv = kIv;
  des_ncbc_encrypt(p.data(), out.data(), static_cast<int32_t>(p.size()), s.ks,
                   iv.data(), 1);
  return out;
}

// 21 bytes encrypt to the CBC of the message and three bytes of value 3,
// in every grouping into up to three updates.
TEST(DesEnviron, GroupingDoesNotMatter) {
  const Bytes want = padded_cbc(kMsg21);
  ASSERT_EQ(24u, want.size());
  EXPECT_EQ(to_hex(want), to_hex(stream(DES_Environ(), kKey, 1, kMsg21, {})));
  EXPECT_EQ(to_hex(want),
            to_hex(stream(DES_Environ(), kKey, 1, kMsg21, {3, 5, 13})));
  for (size_t a = 0; a <= 21; ++a) {
    for (size_t b = 0; a + b <= 21; ++b) {
      EXPECT_EQ(to_hex(want),
                to_hex(stream(DES_Environ(), kKey, 1, kMsg21, {a, b})))
          << "updates of " << a << ", " << b << ", " << 21 - a - b;
    }
  }
  EXPECT_EQ(to_hex(kMsg21),
            to_hex(stream(DES_Environ(), kKey, 0, want, {7, 9, 8})));
  for (size_t a = 0; a <= 24; ++a) {
    for (size_t b = 0; a + b <= 24; ++b) {
      EXPECT_EQ(to_hex(kMsg21),
                to_hex(stream(DES_Environ(), kKey, 0, want, {a, b})))
          << "decrypt updates of " << a << ", " << b << ", " << 24 - a - b;
    }
  }
}

TEST(DesEnviron, TripleWithOneKeyIsSingle) {
  Bytes key3 = kKey;
  key3.insert(key3.end(), kKey.begin(), kKey.end());
  key3.insert(key3.end(), kKey.begin(), kKey.end());
  EXPECT_EQ(to_hex(stream(DES_Environ(), kKey, 1, kMsg21, {5})),
            to_hex(stream(DES3_Environ(), key3, 1, kMsg21, {5})));
}

// 16 bytes give 24: every block XORed with the previous ciphertext block
// (the IV first), then E with the first key, D with the second, E with
// the third.
TEST(DesEnviron, TripleIsEdeCbc) {
  const Bytes msg = hex("00112233445566778899aabbccddeeff");
  const Bytes got = stream(DES3_Environ(), kKey3, 1, msg, {});
  ASSERT_EQ(24u, got.size());
  Schedule k1(kKey3.data()), k2(kKey3.data() + 8), k3(kKey3.data() + 16);
  Bytes p = msg;
  p.insert(p.end(), 8, 8);
  Bytes chain = kIv;
  for (size_t b = 0; b < 24; b += 8) {
    uint8_t x[8];
    for (int i = 0; i < 8; ++i) x[i] = static_cast<uint8_t>(p[b + i] ^ chain[i]);
    des_ecb_encrypt(x, x, k1.ks, 1);
    des_ecb_encrypt(x, x, k2.ks, 0);
    des_ecb_encrypt(x, x, k3.ks, 1);
    EXPECT_EQ(to_hex(x, 8), to_hex(got.data() + b, 8)) << "block " << b / 8;
    chain.assign(x, x + 8);
  }
  EXPECT_EQ(to_hex(kMsg21),
            to_hex(stream(DES3_Environ(), kKey3, 0,
                          stream(DES3_Environ(), kKey3, 1, kMsg21, {}), {})));
}

TEST(DesEnviron, ContextState) {
  CIPHER_Context ctx;
  std::memset(&ctx, 0, sizeof ctx);
  ASSERT_EQ(1, CIPHER_Init(&ctx, DES3_Environ(), kKey3.data(), kIv.data(), 1));
  for (int i = 0; i < 3; ++i) {
    Schedule want(kKey3.data() + 8 * i);
    EXPECT_EQ(0, std::memcmp(want.ks, ctx.algorithm_state.schedules[i],
                             32 * sizeof(uint32_t)))
        << "schedule " << i;
  }
  uint8_t out[32];
  int n = -1;
  ASSERT_EQ(1, CIPHER_Update(&ctx, out, &n, kMsg21.data(), 21));
  ASSERT_EQ(16, n);
  EXPECT_EQ(to_hex(out + 8, 8), to_hex(ctx.working_iv, 8));
  EXPECT_EQ(to_hex(kIv), to_hex(ctx.initial_iv, 8));
  // A new CIPHER_Init restarts the chain at the IV given last.
  ASSERT_EQ(1, CIPHER_Init(&ctx, nullptr, nullptr, nullptr, -1));
  EXPECT_EQ(to_hex(kIv), to_hex(ctx.working_iv, 8));
}

// Encrypt, switch the same context to decryption with NULL descriptor, key
// and IV, and decrypt.
TEST(DesEnviron, DirectionSwitchWithNullKey) {
  for (const CIPHER_Environ *env : {DES_Environ(), DES3_Environ()}) {
    CIPHER_Context ctx;
    const Bytes c = stream(env, kKey3, 1, kMsg21, {}, &ctx);
    ASSERT_EQ(1, CIPHER_Init(&ctx, nullptr, nullptr, nullptr, 0));
    uint8_t out[32];
    int n = -1, m = -1;
    ASSERT_EQ(1, CIPHER_Update(&ctx, out, &n, c.data(), static_cast<int>(c.size())));
    ASSERT_EQ(1, CIPHER_Final(&ctx, out + n, &m));
    EXPECT_EQ(to_hex(kMsg21), to_hex(out, static_cast<size_t>(n + m)))
        << CIPHER_keylen(env);

    // Direction -1 keeps decryption, and a new key serves it.
    const Bytes c2 = stream(env, kKey3, 1, kMsg21, {});
    ASSERT_EQ(1, CIPHER_Init(&ctx, nullptr, kKey3.data(), kIv.data(), -1));
    EXPECT_EQ(0, ctx.encrypt);
    ASSERT_EQ(1, CIPHER_Update(&ctx, out, &n, c2.data(), static_cast<int>(c2.size())));
    ASSERT_EQ(1, CIPHER_Final(&ctx, out + n, &m));
    EXPECT_EQ(to_hex(kMsg21), to_hex(out, static_cast<size_t>(n + m)));
  }
}

// The descriptors never check keys, whatever des_check_key says.
TEST(DesEnviron, WeakKeyAccepted) {
  const Bytes weak = hex("0101010101010101");
  const Bytes weak3 = hex("010101010101010101010101010101010101010101010101");
  for (int flag : {0, 1}) {
    des_check_key = flag;
    CIPHER_Context ctx;
    std::memset(&ctx, 0, sizeof ctx);
    EXPECT_EQ(1, CIPHER_Init(&ctx, DES_Environ(), weak.data(), kIv.data(), 1));
    Schedule want(weak.data());
    EXPECT_EQ(0, std::memcmp(want.ks, ctx.algorithm_state.schedules[0],
                             32 * sizeof(uint32_t)));
    EXPECT_EQ(1, CIPHER_Init(&ctx, DES3_Environ(), weak3.data(), kIv.data(), 1));
  }
  des_check_key = 0;
}

// Eight bytes gain a whole block of padding.
TEST(DesEnviron, FullBlockGetsPaddingBlock) {
  const Bytes msg = hex("0001020304050607");
  const Bytes c = stream(DES_Environ(), kKey, 1, msg, {});
  EXPECT_EQ(to_hex(padded_cbc(msg)), to_hex(c));
  EXPECT_EQ(16u, c.size());
}

}  // namespace
