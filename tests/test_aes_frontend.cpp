// SPDX-License-Identifier: MIT
// The AES descriptors behind the streaming front end: the CBC restart at
// every block-operation call (the ciphertext format), ECB's independence
// from grouping, the chained descriptors' SP 800-38A CBC in any grouping
// (in place too), re-initialisation with NULL arguments, and a refused
// block operation reported as a failure.  The records of all descriptors
// are checked in test_frontend.cpp, every split against the front-end
// model in test_frontend_model.cpp, the chained descriptors against
// Nettle in test_differential.cpp, an update of more than 2^28 bytes in
// test_large_input.cpp.
#include <zyncipher/cipher.h>

#include <cstring>
#include <vector>

#include "tests/support/aes_support.hpp"
#include "tests/support/stream.hpp"

using zyntest::Bytes;
using zyntest::cat;
using zyntest::hex;
using zyntest::slice;
using zyntest::stream;
using zyntest::Streamed;
using zyntest::to_hex;

namespace {

const char kKey128[] = "2b7e151628aed2a6abf7158809cf4f3c";
const char kIv[] = "000102030405060708090a0b0c0d0e0f";
const char kPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// CBC (or ECB) of whole blocks in ONE chain from iv, via the block API.
Bytes block_api(int mode, const Bytes &key, const Bytes &iv, const Bytes &p) {
  const rijndael_keyState ks = zyntest::make_key(key, RIJNDAEL_KEY_ENCRYPT);
  const rijndael_cipherState cs = zyntest::make_cipher(mode, iv);
  Bytes out;
  zyntest::run_block(true, cs, ks, p, out);
  return out;
}

}  // namespace

// The three CBC descriptors differ only in their key length: one block
// operation serves them, and ECB has an initialisation of its own.
TEST(AesDescriptors, SharedOperations) {
  EXPECT_EQ(AES128_Environ()->process, AES256_Environ()->process);
  EXPECT_NE(AES128_Environ()->init, AES128_ECB_Environ()->init);
}

// Expected ciphertexts are built from the block API: each front-end
// process call is one block-API call starting from the IV.
TEST(AesDescriptors, CbcRestartsAtEveryProcessCall) {
  const Bytes key = hex(kKey128), iv = hex(kIv), p = hex(kPlain);
  const Bytes pad16(16, 16);
  const Bytes m40 = slice(p, 0, 40);
  const Bytes last40 = cat(slice(p, 32, 8), Bytes(8, 8));
  struct Case {
    Bytes msg;
    std::vector<size_t> updates;
    Bytes want;
    const char *src;
  };
  const Case cases[] = {
      {p, {64}, cat(block_api(2, key, iv, p), block_api(2, key, iv, pad16)),
       "SP 800-38A F.2.1 in one update, then a block of padding from the IV"},
      {m40, {40}, cat(block_api(2, key, iv, slice(p, 0, 32)), block_api(2, key, iv, last40)),
       "40 bytes: blocks 0-1 chained, the padded block from the IV"},
      {m40, {16, 24},
       cat(cat(block_api(2, key, iv, slice(p, 0, 16)), block_api(2, key, iv, slice(p, 16, 16))),
           block_api(2, key, iv, last40)),
       "updates of 16 and 24: every block from the IV"},
  };
  EXPECT_EQ(to_hex(slice(cases[0].want, 0, 64)),
            "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
            "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    SCOPED_TRACE(testing::Message() << "case " << c << " (" << cases[c].src << ")");
    CIPHER_Context ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ASSERT_EQ(CIPHER_Init(&ctx, AES128_Environ(), key.data(), iv.data(), 1), 1);
    const Streamed ct = stream(ctx, cases[c].msg, cases[c].updates);
    EXPECT_TRUE(ct.ok);
    EXPECT_EQ(to_hex(ct.out), to_hex(cases[c].want));
    EXPECT_EQ(to_hex(ctx.working_iv, 16), kIv);
    EXPECT_EQ(to_hex(ctx.algorithm_state.aes.cipher_state.iv, 16), kIv);
  }
}

TEST(AesDescriptors, DecryptionNeedsTheSameGrouping) {
  const Bytes key = hex(kKey128), iv = hex(kIv), p = hex(kPlain);
  const Bytes m40 = slice(p, 0, 40);
  CIPHER_Context ctx;
  std::memset(&ctx, 0, sizeof ctx);
  // 40 bytes in one update: decrypt in one update of 48.
  CIPHER_Init(&ctx, AES128_Environ(), key.data(), iv.data(), 1);
  const Bytes one = stream(ctx, m40, {40}).out;
  CIPHER_Init(&ctx, nullptr, key.data(), iv.data(), 0);
  Streamed back = stream(ctx, one, {48});
  EXPECT_EQ(to_hex(back.out), to_hex(m40));
  EXPECT_TRUE(back.ok);
  // 16 + 24: decrypting 16, 16, 16 works, one update of 48 garbles block 1.
  CIPHER_Init(&ctx, nullptr, key.data(), iv.data(), 1);
  const Bytes split = stream(ctx, m40, {16, 24}).out;
  CIPHER_Init(&ctx, nullptr, key.data(), iv.data(), 0);
  back = stream(ctx, split, {16, 16, 16});
  EXPECT_EQ(to_hex(back.out), to_hex(m40));
  EXPECT_TRUE(back.ok);
  CIPHER_Init(&ctx, nullptr, nullptr, nullptr, -1);
  back = stream(ctx, split, {48});
  EXPECT_TRUE(back.ok);
  const Bytes &wrong = back.out;
  ASSERT_EQ(wrong.size(), 40u);
  EXPECT_EQ(to_hex(slice(wrong, 0, 16)), to_hex(slice(m40, 0, 16)));
  EXPECT_NE(to_hex(slice(wrong, 16, 16)), to_hex(slice(m40, 16, 16)));
  EXPECT_EQ(to_hex(slice(wrong, 32, 8)), to_hex(slice(m40, 32, 8)));
}

TEST(AesDescriptors, EcbDoesNotDependOnGrouping) {
  const Bytes key = hex(kKey128), p = slice(hex(kPlain), 0, 16);
  const Bytes want = cat(block_api(1, key, {}, p), block_api(1, key, {}, Bytes(16, 16)));
  const std::vector<std::vector<size_t>> groupings = {
      {16}, {1, 15}, {5, 11}, {15, 1}, {8, 0, 8},
      {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
  for (size_t c = 0; c < groupings.size(); ++c) {
    CIPHER_Context ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ASSERT_EQ(CIPHER_Init(&ctx, AES128_ECB_Environ(), key.data(), nullptr, 1), 1);
    const Streamed ct = stream(ctx, p, groupings[c]);
    EXPECT_TRUE(ct.ok) << "grouping " << c;
    EXPECT_EQ(to_hex(ct.out), to_hex(want)) << "grouping " << c;
    CIPHER_Init(&ctx, nullptr, key.data(), nullptr, 0);
    EXPECT_EQ(to_hex(stream(ctx, ct.out, {7, 25}).out), to_hex(p)) << "grouping " << c;
  }
}

// SP 800-38A F.2.1-F.2.6 (CBC-AES128/192/256, encrypt and decrypt) through
// the chained descriptors.  In every grouping the four example blocks come
// out as published, followed by the padding block chained from the last of
// them (CBC of sixteen bytes of value 16 with that block as IV); that
// ciphertext decrypts to the example's plaintext in every grouping.
TEST(AesChainedDescriptors, Sp800_38aInEveryGrouping) {
  struct Case {
    const CIPHER_Environ *(*env)();
    const char *key, *cipher;
    const char *src;
  };
  const Case cases[] = {
      {AES128_CHAINED_Environ, kKey128,
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7",
       "SP 800-38A F.2.1, F.2.2"},
      {AES192_CHAINED_Environ, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
       "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd",
       "SP 800-38A F.2.3, F.2.4"},
      {AES256_CHAINED_Environ,
       "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b",
       "SP 800-38A F.2.5, F.2.6"},
  };
  // Update sizes (each clamped to what is left; none: one update).
  const std::vector<std::vector<size_t>> groupings = {
      {}, std::vector<size_t>(80, 1), {16, 16, 16, 16, 16}, {32, 48}, {15, 17, 1, 31},
      {33, 0, 47}};
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    const Bytes key = hex(cases[c].key), iv = hex(kIv), p = hex(kPlain);
    const Bytes published = hex(cases[c].cipher);
    const Bytes want = cat(published, block_api(2, key, slice(published, 48, 16), Bytes(16, 16)));
    EXPECT_EQ(cases[c].env()->key_len, static_cast<int>(key.size()));
    for (size_t g = 0; g < groupings.size(); ++g) {
      SCOPED_TRACE(testing::Message() << "case " << c << " (" << cases[c].src << "), grouping "
                                      << g);
      const Streamed ct = stream(cases[c].env(), key.data(), iv.data(), 1, p, groupings[g]);
      EXPECT_TRUE(ct.ok);
      EXPECT_EQ(to_hex(ct.out), to_hex(want));
      const Streamed back = stream(cases[c].env(), key.data(), iv.data(), 0, want, groupings[g]);
      EXPECT_TRUE(back.ok);
      EXPECT_EQ(to_hex(back.out), to_hex(p));
    }
  }
}

// The chain lives in working_iv: after an update it holds the last
// ciphertext block (initial_iv keeps the IV), and CIPHER_Init restarts it,
// so the same message gives the same ciphertext again.
TEST(AesChainedDescriptors, ChainInWorkingIvRestartedByInit) {
  const Bytes key = hex(kKey128), iv = hex(kIv), p = hex(kPlain);
  for (int dir : {1, 0}) {
    SCOPED_TRACE(dir ? "encrypting" : "decrypting");
    CIPHER_Context ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ASSERT_EQ(CIPHER_Init(&ctx, AES128_CHAINED_Environ(), key.data(), iv.data(), dir), 1);
    const Bytes in = dir ? p : stream(AES128_CHAINED_Environ(), key.data(), iv.data(), 1, p).out;
    Bytes out(in.size() + 16);
    int n = 0;
    // 40 bytes: two blocks go through (the third waits; decrypting, the
    // second would be held back were the update to end on it).
    ASSERT_EQ(CIPHER_Update(&ctx, out.data(), &n, in.data(), 40), 1);
    ASSERT_EQ(n, 32);
    const Bytes ct_block1 = slice(dir ? out : in, 16, 16);
    EXPECT_EQ(to_hex(ctx.working_iv, 16), to_hex(ct_block1));
    EXPECT_EQ(to_hex(ctx.initial_iv, 16), kIv);
    const Bytes first = stream(ctx, slice(in, 40, in.size() - 40)).out;
    ASSERT_EQ(CIPHER_Init(&ctx, nullptr, nullptr, nullptr, -1), 1);
    EXPECT_EQ(to_hex(ctx.working_iv, 16), kIv);
    const Bytes again = stream(ctx, in, {40}).out;
    EXPECT_EQ(to_hex(again), to_hex(cat(slice(out, 0, 32), first)));
  }
}

// In place: a first update whose input buffer receives its output, then
// the rest from another buffer.  Decrypting, the next call's chaining value
// is the last ciphertext block of the in-place call, which its output has
// overwritten; the result must be that of separate buffers.
TEST(AesChainedDescriptors, InPlaceEqualsOutOfPlace) {
  const Bytes key = hex(kKey128), iv = hex(kIv), p = hex(kPlain);
  const Bytes ct = stream(AES128_CHAINED_Environ(), key.data(), iv.data(), 1, p).out;
  struct Case {
    int dir;
    size_t first;
    const char *src;
  };
  const Case cases[] = {
      {1, 40, "encrypt, 40 bytes in place"}, {1, 64, "encrypt, 64 bytes in place"},
      {0, 40, "decrypt, 40 bytes in place"}, {0, 56, "decrypt, 56 bytes in place"},
      {0, 64, "decrypt, 64 bytes in place (the last block held back)"},
  };
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    SCOPED_TRACE(testing::Message() << "case " << c << " (" << cases[c].src << ")");
    const Bytes &in = cases[c].dir ? p : ct;
    const Bytes &want = cases[c].dir ? ct : p;
    CIPHER_Context ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ASSERT_EQ(CIPHER_Init(&ctx, AES128_CHAINED_Environ(), key.data(), iv.data(), cases[c].dir),
              1);
    Bytes buf = slice(in, 0, cases[c].first);
    int n = 0;
    ASSERT_EQ(CIPHER_Update(&ctx, buf.data(), &n, buf.data(), static_cast<int>(buf.size())), 1);
    const Streamed rest = stream(ctx, slice(in, cases[c].first, in.size() - cases[c].first));
    EXPECT_TRUE(rest.ok);
    EXPECT_EQ(to_hex(cat(slice(buf, 0, static_cast<size_t>(n)), rest.out)), to_hex(want));
  }
}

TEST(AesDescriptors, ReinitWithNullsAndKeptDirection) {
  const Bytes key = hex(kKey128), iv = hex(kIv), p = hex(kPlain);
  CIPHER_Context ctx;
  std::memset(&ctx, 0, sizeof ctx);
  ASSERT_EQ(CIPHER_Init(&ctx, AES128_Environ(), key.data(), iv.data(), 1), 1);
  const Bytes first = stream(ctx, p, {64}).out;
  ASSERT_EQ(CIPHER_Init(&ctx, nullptr, nullptr, nullptr, -1), 1);
  EXPECT_EQ(to_hex(stream(ctx, p, {64}).out), to_hex(first)) << "NULL key and IV, -1";

  // Last initialised for decryption: a key with -1 is prepared to decrypt.
  ASSERT_EQ(CIPHER_Init(&ctx, nullptr, key.data(), nullptr, 0), 1);
  ASSERT_EQ(CIPHER_Init(&ctx, nullptr, key.data(), nullptr, -1), 1);
  EXPECT_EQ(ctx.algorithm_state.aes.key_state.direction, RIJNDAEL_KEY_DECRYPT);
  const Streamed back = stream(ctx, first, {80});
  EXPECT_EQ(to_hex(back.out), to_hex(p));
  EXPECT_TRUE(back.ok);

  // After Cleanup, a NULL IV means sixteen zero bytes.
  CIPHER_Cleanup(&ctx);
  ASSERT_EQ(CIPHER_Init(&ctx, AES128_Environ(), key.data(), nullptr, 1), 1);
  EXPECT_EQ(to_hex(stream(ctx, p, {64}).out),
            to_hex(cat(block_api(2, key, Bytes(16, 0), p),
                       block_api(2, key, Bytes(16, 0), Bytes(16, 16)))));
}

TEST(AesDescriptors, Aes192And256UseTheirKeyLengths) {
  struct Case {
    const CIPHER_Environ *env;
    const char *key, *first_block;
    const char *src;
  };
  const Case cases[] = {
      {AES192_Environ(), "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "4f021db243bc633d7178183a9fa071e8", "SP 800-38A F.2.3"},
      {AES256_Environ(), "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd6", "SP 800-38A F.2.5"},
  };
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    SCOPED_TRACE(testing::Message() << "case " << c << " (" << cases[c].src << ")");
    const Bytes key = hex(cases[c].key), iv = hex(kIv), p = hex(kPlain);
    CIPHER_Context ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ASSERT_EQ(CIPHER_Init(&ctx, cases[c].env, key.data(), iv.data(), 1), 1);
    EXPECT_EQ(ctx.algorithm_state.aes.key_state.keyBits, static_cast<int>(key.size() * 8));
    const Bytes ct = stream(ctx, p, {64}).out;
    EXPECT_EQ(to_hex(slice(ct, 0, 16)), cases[c].first_block);
    CIPHER_Init(&ctx, nullptr, key.data(), nullptr, 0);
    const Streamed back = stream(ctx, ct, {80});
    EXPECT_EQ(to_hex(back.out), to_hex(p));
    EXPECT_TRUE(back.ok);
  }
}

// Switching an encrypting context to decryption without a new key leaves
// an encryption key; the block operation refuses it, and the front end
// reports the failure rather than bytes that were never written.
TEST(AesDescriptors, RefusedBlockOperationReportsFailure) {
  const Bytes key = hex(kKey128), iv = hex(kIv), p = hex(kPlain);
  struct Case {
    const CIPHER_Environ *env;
    int first_dir, second_dir;
    const char *src;
  };
  const Case cases[] = {
      {AES128_Environ(), 1, 0, "CBC, encrypt key, then decrypt"},
      {AES128_ECB_Environ(), 1, 0, "ECB, encrypt key, then decrypt"},
      {AES256_Environ(), 0, 1, "CBC, decrypt key, then encrypt"},
      {AES192_CHAINED_Environ(), 1, 0, "chained CBC, encrypt key, then decrypt"},
  };
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    SCOPED_TRACE(testing::Message() << "case " << c << " (" << cases[c].src << ")");
    Bytes k = key;
    k.resize(static_cast<size_t>(cases[c].env->key_len), 0x42);
    CIPHER_Context ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ASSERT_EQ(CIPHER_Init(&ctx, cases[c].env, k.data(), iv.data(), cases[c].first_dir), 1);
    ASSERT_EQ(CIPHER_Init(&ctx, nullptr, nullptr, nullptr, cases[c].second_dir), 1);
    Bytes out(80, 0x5e);
    int outl = -1;
    EXPECT_EQ(CIPHER_Update(&ctx, out.data(), &outl, p.data(), 64), 0);
    EXPECT_EQ(outl, 0);
    EXPECT_EQ(out, Bytes(80, 0x5e));
    // Given the key again, the same context works.
    ASSERT_EQ(CIPHER_Init(&ctx, nullptr, k.data(), nullptr, -1), 1);
    EXPECT_EQ(CIPHER_Update(&ctx, out.data(), &outl, p.data(), 64), 1);
  }
}
