// SPDX-License-Identifier: MIT
// zyncipher_selftest and zyncipher_version as a program sees them: the
// self-test passes, and when one exported function gives a wrong answer it
// names the group that checks that function; the version is the project's.
//
// The wrong answers come from this program: it defines some of the
// library's exported functions itself, and ELF symbol interposition makes
// the library's own calls of them (through its PLT) reach these
// definitions, which call the real function (dlsym RTLD_NEXT) and then,
// while a fault is set, damage one byte of its result.
#include <gtest/gtest.h>
#include <zyncipher/cipher.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#ifndef ZYN_PROJECT_VERSION
#error "ZYN_PROJECT_VERSION (project(VERSION) of CMakeLists.txt) is not defined"
#endif

namespace {

enum class Fault {
  kNone,
  kAesDecrypt,      // rijndael_Decrypt: last output byte
  kAesBlockEncrypt, // rijndael_blockEncrypt: last output byte
  kDesEcb,          // des_ecb_encrypt: first output byte
  kTdesChain,       // des_ede3_cbc_encrypt: the chaining value it leaves
  kFinal,           // CIPHER_Final: first output byte
};
Fault g_fault = Fault::kNone;

// The library's definition of name, behind this program's.
template <typename F>
F real(F, const char *name) {
  void *p = dlsym(RTLD_NEXT, name);
  if (p == nullptr) {
    ADD_FAILURE() << name << " not found behind this program's: " << dlerror();
    std::abort();
  }
  F f;
  std::memcpy(&f, &p, sizeof f);
  return f;
}

}  // namespace

extern "C" int rijndael_Decrypt(const uint8_t in[16], uint8_t out[16],
                                const rijndael_roundKeys rk, int rounds) {
  static const auto f = real(&rijndael_Decrypt, "rijndael_Decrypt");
  const int r = f(in, out, rk, rounds);
  if (g_fault == Fault::kAesDecrypt) out[15] ^= 0x01;
  return r;
}

extern "C" int rijndael_blockEncrypt(const rijndael_cipherState *cipher,
                                     const rijndael_keyState *key,
                                     const uint8_t *input, int inputBits,
                                     uint8_t *output) {
  static const auto f = real(&rijndael_blockEncrypt, "rijndael_blockEncrypt");
  const int r = f(cipher, key, input, inputBits, output);
  if (g_fault == Fault::kAesBlockEncrypt && r > 0) output[r / 8 - 1] ^= 0x80;
  return r;
}

extern "C" void des_ecb_encrypt(const des_block input, des_block output,
                                const des_schedule ks, int enc) {
  static const auto f = real(&des_ecb_encrypt, "des_ecb_encrypt");
  f(input, output, ks, enc);
  if (g_fault == Fault::kDesEcb) output[0] ^= 0x40;
}

extern "C" void des_ede3_cbc_encrypt(const uint8_t *input, uint8_t *output,
                                     int32_t length, const des_schedule ks1,
                                     const des_schedule ks2,
                                     const des_schedule ks3, des_block ivec,
                                     int enc) {
  static const auto f = real(&des_ede3_cbc_encrypt, "des_ede3_cbc_encrypt");
  f(input, output, length, ks1, ks2, ks3, ivec, enc);
  if (g_fault == Fault::kTdesChain) ivec[7] ^= 0x01;
}

extern "C" int CIPHER_Final(CIPHER_Context *ctx, uint8_t *out, int *outl) {
  static const auto f = real(&CIPHER_Final, "CIPHER_Final");
  const int r = f(ctx, out, outl);
  if (g_fault == Fault::kFinal && r != 0 && *outl > 0) out[0] ^= 0x02;
  return r;
}

namespace {

TEST(SelfTest, Passes) {
  EXPECT_EQ(zyncipher_selftest(), ZYNCIPHER_SELFTEST_OK);
  EXPECT_EQ(zyncipher_selftest(), 0);  // and again: nothing kept between runs
}

TEST(SelfTest, NamesTheGroupOfAWrongAnswer) {
  struct Case {
    Fault fault;
    int group;
    const char *what;
  };
  const Case cases[] = {
      {Fault::kAesDecrypt, ZYNCIPHER_SELFTEST_AES, "rijndael_Decrypt"},
      {Fault::kAesBlockEncrypt, ZYNCIPHER_SELFTEST_AES, "rijndael_blockEncrypt"},
      {Fault::kDesEcb, ZYNCIPHER_SELFTEST_DES, "des_ecb_encrypt"},
      {Fault::kTdesChain, ZYNCIPHER_SELFTEST_DES, "des_ede3_cbc_encrypt's chain"},
      {Fault::kFinal, ZYNCIPHER_SELFTEST_FRONT_END, "CIPHER_Final"},
  };
  // The numbers are ABI: they stay as documented.
  static_assert(ZYNCIPHER_SELFTEST_AES == 1 && ZYNCIPHER_SELFTEST_DES == 2 &&
                ZYNCIPHER_SELFTEST_FRONT_END == 3);
  for (const Case &c : cases) {
    g_fault = c.fault;
    const int got = zyncipher_selftest();
    g_fault = Fault::kNone;
    EXPECT_EQ(got, c.group) << "wrong answers from " << c.what;
  }
  EXPECT_EQ(zyncipher_selftest(), ZYNCIPHER_SELFTEST_OK);
}

TEST(Version, IsTheProjectVersion) {
  const char *v = zyncipher_version();
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, ZYN_PROJECT_VERSION);
  EXPECT_EQ(zyncipher_version(), v);  // one constant string
}

}  // namespace
