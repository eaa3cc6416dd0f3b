// Large inputs (label slow): one CIPHER_Update of 2^28 + 16 bytes, whose
// length in bits no longer fits an int, through AES-128 CBC and DES must
// equal the same data through the block interfaces, with nothing silently
// truncated, and decrypt back.  The AES reference runs CBC in pieces that
// carry the chain through rijndael_cipherInit; the update is one chain
// (one block-operation call), the final's padded block a chain of its own.
#include <gtest/gtest.h>
#include <zyncipher/cipher.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kLen = (size_t{1} << 28) + 16;
constexpr size_t kPiece = size_t{1} << 20;

Bytes message() {
  Bytes m(kLen);
  uint32_t x = 0x12345678;
  for (auto &b : m) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return m;
}

// Encrypts msg in one update and a final, then decrypts the result in one
// update and a final; returns the ciphertext.
Bytes round_trip(const CIPHER_Environ *env, const uint8_t *key, const uint8_t *iv,
                 const Bytes &msg) {
  Bytes ct(msg.size() + 16);
  CIPHER_Context ctx;
  std::memset(&ctx, 0, sizeof ctx);
  int n = 0, f = 0;
  EXPECT_EQ(CIPHER_Init(&ctx, env, key, iv, 1), 1);
  EXPECT_EQ(CIPHER_Update(&ctx, ct.data(), &n, msg.data(), static_cast<int>(msg.size())), 1);
  EXPECT_EQ(static_cast<size_t>(n), msg.size()) << "update count (whole blocks only)";
  EXPECT_EQ(CIPHER_Final(&ctx, ct.data() + n, &f), 1);
  EXPECT_EQ(f, env->block_size);
  ct.resize(static_cast<size_t>(n + f));

  Bytes back(ct.size());
  int m = 0, g = 0;
  EXPECT_EQ(CIPHER_Init(&ctx, env, key, iv, 0), 1);
  EXPECT_EQ(CIPHER_Update(&ctx, back.data(), &m, ct.data(), static_cast<int>(ct.size())), 1);
  EXPECT_EQ(CIPHER_Final(&ctx, back.data() + m, &g), 1);
  EXPECT_EQ(static_cast<size_t>(m + g), msg.size());
  back.resize(static_cast<size_t>(m + g));
  EXPECT_TRUE(back == msg) << "decryption differs";
  CIPHER_Cleanup(&ctx);
  return ct;
}

TEST(RelLarge, Aes128CbcUpdateBeyondIntBits) {
  const Bytes msg = message();
  uint8_t key[16], iv[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i), iv[i] = static_cast<uint8_t>(0xf0 + i);
  const Bytes ct = round_trip(AES128_Environ(), key, iv, msg);
  ASSERT_EQ(ct.size(), kLen + 16);

  rijndael_keyState ks;
  rijndael_cipherState cs;
  ASSERT_EQ(rijndael_makeKey(&ks, RIJNDAEL_KEY_ENCRYPT, 128, key), 0);
  ASSERT_EQ(rijndael_cipherInit(&cs, RIJNDAEL_MODE_CBC, iv), 1);
  Bytes piece(kPiece);
  for (size_t at = 0; at < kLen; at += kPiece) {
    const size_t n = kLen - at < kPiece ? kLen - at : kPiece;
    ASSERT_EQ(rijndael_blockEncrypt(&cs, &ks, msg.data() + at, static_cast<int>(8 * n), piece.data()),
              static_cast<int>(8 * n));
    ASSERT_EQ(std::memcmp(piece.data(), ct.data() + at, n), 0) << "ciphertext differs in bytes from " << at;
    ASSERT_EQ(rijndael_cipherInit(&cs, RIJNDAEL_MODE_CBC, piece.data() + n - 16), 1);
  }
  uint8_t pad[16], last[16];
  std::memset(pad, 16, sizeof pad);
  ASSERT_EQ(rijndael_cipherInit(&cs, RIJNDAEL_MODE_CBC, iv), 1);
  ASSERT_EQ(rijndael_blockEncrypt(&cs, &ks, pad, 128, last), 128);
  EXPECT_EQ(std::memcmp(last, ct.data() + kLen, 16), 0) << "final block";
}

TEST(RelLarge, DesCbcUpdateBeyondIntBits) {
  const Bytes msg = message();
  const uint8_t key[8] = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
  const uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes ct = round_trip(DES_Environ(), key, iv, msg);
  ASSERT_EQ(ct.size(), kLen + 8);

  des_schedule ks;
  des_set_key_unchecked(key, ks);
  des_block chain;
  std::memcpy(chain, iv, 8);
  Bytes piece(kPiece);
  for (size_t at = 0; at < kLen; at += kPiece) {
    const size_t n = kLen - at < kPiece ? kLen - at : kPiece;
    des_ncbc_encrypt(msg.data() + at, piece.data(), static_cast<int32_t>(n), ks, chain, 1);
    ASSERT_EQ(std::memcmp(piece.data(), ct.data() + at, n), 0) << "ciphertext differs in bytes from " << at;
  }
  uint8_t pad[8], last[8];
  std::memset(pad, 8, sizeof pad);
  des_ncbc_encrypt(pad, last, 8, ks, chain, 1);
  EXPECT_EQ(std::memcmp(last, ct.data() + kLen, 8), 0) << "final block";
}

}  // namespace
