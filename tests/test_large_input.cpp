// SPDX-License-Identifier: MIT
// Large inputs (label slow): one CIPHER_Update of more than 2^28 bytes,
// whose length in bits no longer fits an int, through AES-128 CBC and DES,
// in place and out of place.  The update is one chain (one block-operation
// call) and must equal the same data through the block interfaces, with
// nothing silently truncated; the final's padded block follows, and the
// whole decrypts back.  The AES reference runs CBC in pieces that carry the
// chain through rijndael_cipherInit, and the padded block is a chain of its
// own from the IV; the DES reference carries the chain in its IV throughout.
#include <gtest/gtest.h>
#include <zyncipher/cipher.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "tests/support/bytes.hpp"

namespace {

using zyntest::Bytes;
constexpr size_t kPiece = size_t{1} << 20;

Bytes message(size_t len) {
  Bytes m(len);
  uint32_t x = 0x12345678;
  for (auto &b : m) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return m;
}

// The block-interface ciphertext of msg in pieces, and of its padding block,
// compared piece by piece with ct.
::testing::AssertionResult matches_block_interface(bool aes, const uint8_t *key,
                                                   const uint8_t *iv, const Bytes &msg,
                                                   const uint8_t *ct) {
  const size_t len = msg.size();
  const size_t bs = aes ? 16 : 8;
  rijndael_keyState ks;
  rijndael_cipherState cs;
  des_schedule dks;
  des_block chain;
  if (aes) {
    rijndael_makeKey(&ks, RIJNDAEL_KEY_ENCRYPT, 128, key);
    rijndael_cipherInit(&cs, RIJNDAEL_MODE_CBC, iv);
  } else {
    des_set_key_unchecked(key, dks);
    std::memcpy(chain, iv, 8);
  }
  Bytes piece(kPiece);
  for (size_t at = 0; at < len; at += kPiece) {
    const size_t n = len - at < kPiece ? len - at : kPiece;
    if (aes) {
      const int bits = static_cast<int>(8 * n);
      if (rijndael_blockEncrypt(&cs, &ks, msg.data() + at, bits, piece.data()) != bits) {
        return ::testing::AssertionFailure() << "reference failed at byte " << at;
      }
      rijndael_cipherInit(&cs, RIJNDAEL_MODE_CBC, piece.data() + n - 16);
    } else {
      des_ncbc_encrypt(msg.data() + at, piece.data(), static_cast<int32_t>(n), dks, chain, 1);
    }
    if (std::memcmp(piece.data(), ct + at, n) != 0) {
      return ::testing::AssertionFailure() << "ciphertext differs in bytes from " << at;
    }
  }
  uint8_t pad[16], last[16];
  std::memset(pad, static_cast<int>(bs), sizeof pad);
  if (aes) {
    rijndael_cipherInit(&cs, RIJNDAEL_MODE_CBC, iv);
    rijndael_blockEncrypt(&cs, &ks, pad, 128, last);
  } else {
    des_ncbc_encrypt(pad, last, 8, dks, chain, 1);
  }
  if (std::memcmp(last, ct + len, bs) != 0) {
    return ::testing::AssertionFailure() << "the final's padded block differs";
  }
  return ::testing::AssertionSuccess();
}

TEST(LargeInput, UpdateBeyondIntBitsIsOneChain) {
  struct Case {
    const CIPHER_Environ *(*environ)();
    size_t len;
    bool in_place;
    const char *src;
  };
  const Case cases[] = {
      {AES128_Environ, (size_t{1} << 28) + 64, true, "AES-128 CBC, in place"},
      {AES128_Environ, (size_t{1} << 28) + 16, false, "AES-128 CBC"},
      {DES_Environ, (size_t{1} << 28) + 16, false, "DES CBC"},
  };
  const uint8_t des_key[8] = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
  uint8_t aes_key[16], iv[16];
  for (int i = 0; i < 16; ++i) {
    aes_key[i] = static_cast<uint8_t>(i);
    iv[i] = static_cast<uint8_t>(0xf0 + i);
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i << " (" << c.src << ")");
    const CIPHER_Environ *env = c.environ();
    const bool aes = env->block_size == 16;
    const uint8_t *key = aes ? aes_key : des_key;
    const size_t bs = static_cast<size_t>(env->block_size);
    const Bytes msg = message(c.len);

    Bytes ct(c.len + bs);
    if (c.in_place) std::memcpy(ct.data(), msg.data(), c.len);
    CIPHER_Context ctx;
    std::memset(&ctx, 0, sizeof ctx);
    int n = -1, f = -1;
    ASSERT_EQ(CIPHER_Init(&ctx, env, key, iv, 1), 1);
    ASSERT_EQ(CIPHER_Update(&ctx, ct.data(), &n, c.in_place ? ct.data() : msg.data(),
                            static_cast<int>(c.len)), 1);
    EXPECT_EQ(static_cast<size_t>(n), c.len) << "update count (whole blocks only)";
    ASSERT_EQ(CIPHER_Final(&ctx, ct.data() + n, &f), 1);
    EXPECT_EQ(static_cast<size_t>(f), bs);
    EXPECT_TRUE(matches_block_interface(aes, key, iv, msg, ct.data()));

    Bytes back_buf;
    uint8_t *back = ct.data();
    if (!c.in_place) {
      back_buf.assign(ct.size(), 0);
      back = back_buf.data();
    }
    int m = -1, g = -1;
    ASSERT_EQ(CIPHER_Init(&ctx, env, key, iv, 0), 1);
    ASSERT_EQ(CIPHER_Update(&ctx, back, &m, ct.data(), static_cast<int>(ct.size())), 1);
    ASSERT_EQ(CIPHER_Final(&ctx, back + m, &g), 1);
    EXPECT_EQ(static_cast<size_t>(m + g), c.len);
    EXPECT_TRUE(std::memcmp(back, msg.data(), c.len) == 0) << "decryption differs";
    CIPHER_Cleanup(&ctx);
  }
}

}  // namespace
