// SPDX-License-Identifier: MIT
// zyncipher_selftest: published known answers run through the exported
// functions, in the groups cipher.h numbers.  Sources: FIPS-197 Appendix C;
// NIST SP 800-38A F.2.1, F.2.2 (CBC) and F.3.1 (CFB-1); NIST SP 800-20
// Tables 1 and 2 and FIPS 81 Appendix B (DES); NIST CAVP TCBCMMT3 COUNT = 1.
// The one place that reaches across the families.
#include <string.h>

#include <zyncipher/cipher.h>

namespace zyncipher {
namespace {

using u8 = uint8_t;

// 00 01 ... 1f: the FIPS-197 Appendix C keys (16, 24 and 32 bytes) and the
// SP 800-38A IV (16 bytes).
constexpr u8 kCount[32] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
    0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
    0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};

// FIPS-197 Appendix C: the plaintext, and its ciphertext under the keys of
// C.1 (AES-128), C.2 (AES-192) and C.3 (AES-256).
constexpr u8 kFips197Plain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                                  0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                                  0xcc, 0xdd, 0xee, 0xff};
constexpr u8 kFips197Cipher[3][16] = {
    {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30, 0xd8, 0xcd, 0xb7,
     0x80, 0x70, 0xb4, 0xc5, 0x5a},
    {0xdd, 0xa9, 0x7c, 0xa4, 0x86, 0x4c, 0xdf, 0xe0, 0x6e, 0xaf, 0x70,
     0xa0, 0xec, 0x0d, 0x71, 0x91},
    {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf, 0xea, 0xfc, 0x49,
     0x90, 0x4b, 0x49, 0x60, 0x89}};

// SP 800-38A: the AES-128 key of F.2.1 and F.3.1, the four plaintext
// blocks, their CBC ciphertext (F.2.1), and the first 16 bits of CFB-1
// ciphertext (F.3.1, from the first 16 bits of the same plaintext).
constexpr u8 kSp38aKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae,
                              0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88,
                              0x09, 0xcf, 0x4f, 0x3c};
constexpr u8 kSp38aPlain[64] = {
    0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96, 0xe9, 0x3d, 0x7e,
    0x11, 0x73, 0x93, 0x17, 0x2a, 0xae, 0x2d, 0x8a, 0x57, 0x1e, 0x03,
    0xac, 0x9c, 0x9e, 0xb7, 0x6f, 0xac, 0x45, 0xaf, 0x8e, 0x51, 0x30,
    0xc8, 0x1c, 0x46, 0xa3, 0x5c, 0xe4, 0x11, 0xe5, 0xfb, 0xc1, 0x19,
    0x1a, 0x0a, 0x52, 0xef, 0xf6, 0x9f, 0x24, 0x45, 0xdf, 0x4f, 0x9b,
    0x17, 0xad, 0x2b, 0x41, 0x7b, 0xe6, 0x6c, 0x37, 0x10};
constexpr u8 kSp38aCbc[64] = {
    0x76, 0x49, 0xab, 0xac, 0x81, 0x19, 0xb2, 0x46, 0xce, 0xe9, 0x8e,
    0x9b, 0x12, 0xe9, 0x19, 0x7d, 0x50, 0x86, 0xcb, 0x9b, 0x50, 0x72,
    0x19, 0xee, 0x95, 0xdb, 0x11, 0x3a, 0x91, 0x76, 0x78, 0xb2, 0x73,
    0xbe, 0xd6, 0xb8, 0xe3, 0xc1, 0x74, 0x3b, 0x71, 0x16, 0xe6, 0x9e,
    0x22, 0x22, 0x95, 0x16, 0x3f, 0xf1, 0xca, 0xa1, 0x68, 0x1f, 0xac,
    0x09, 0x12, 0x0e, 0xca, 0x30, 0x75, 0x86, 0xe1, 0xa7};
constexpr u8 kSp38aCfb1[2] = {0x68, 0xb3};

// DES known answers: key, plaintext, ciphertext.
struct DesKat {
  u8 key[8], plain[8], cipher[8];
};
constexpr DesKat kDesEcb[3] = {
    // SP 800-20 Table 1 (variable plaintext), the first entry.
    {{0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
     {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
     {0x95, 0xf8, 0xa5, 0xe5, 0xdd, 0x31, 0xd9, 0x00}},
    // SP 800-20 Table 2 (variable key), the first entry.
    {{0x80, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
     {0x95, 0xa8, 0xd7, 0x28, 0x13, 0xda, 0xa9, 0x4d}},
    // FIPS 81 Appendix B, ECB: "Now is t".
    {{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef},
     {0x4e, 0x6f, 0x77, 0x20, 0x69, 0x73, 0x20, 0x74},
     {0x3f, 0xa4, 0x0e, 0x8a, 0x98, 0x4d, 0x48, 0x15}}};
constexpr const u8 *kFips81Key = kDesEcb[2].key;

// FIPS 81 Appendix B, CBC under the key of its ECB example.
constexpr u8 kFips81Iv[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};
constexpr u8 kFips81Plain[] = "Now is the time for all ";  // 24 bytes
constexpr u8 kFips81Cbc[24] = {0xe5, 0xc7, 0xcd, 0xde, 0x87, 0x2b, 0xf2, 0x7c,
                               0x43, 0xe9, 0x34, 0x00, 0x8c, 0x38, 0x9c, 0x0f,
                               0x68, 0x37, 0x88, 0x49, 0x9a, 0x7c, 0x05, 0xf6};

// CAVP TCBCMMT3.rsp [ENCRYPT] COUNT = 1: keys 1, 2 and 3, IV, two blocks.
constexpr u8 kTdesKey[24] = {0xa4, 0x9d, 0x75, 0x64, 0x19, 0x9e, 0x97, 0xcb,
                             0x52, 0x9d, 0x2c, 0x9d, 0x97, 0xbf, 0x2f, 0x98,
                             0xd3, 0x5e, 0xdf, 0x57, 0xba, 0x1f, 0x73, 0x58};
constexpr u8 kTdesIv[8] = {0xc2, 0xe9, 0x99, 0xcb, 0x62, 0x49, 0x02, 0x3c};
constexpr u8 kTdesPlain[16] = {0xc6, 0x89, 0xae, 0xe3, 0x8a, 0x30, 0x1b, 0xb3,
                               0x16, 0xda, 0x75, 0xdb, 0x36, 0xf1, 0x10, 0xb5};
constexpr u8 kTdesCbc[16] = {0xe9, 0xaf, 0xab, 0xa5, 0xec, 0x75, 0xea, 0x1b,
                             0xbe, 0x65, 0x50, 0x66, 0x55, 0xbb, 0x4e, 0xcb};

using Descriptor = const CIPHER_Environ *(*)(void);

// Every descriptor of the library.
constexpr Descriptor kDescriptors[] = {
    NULL_Environ,           AES128_Environ,         AES128_ECB_Environ,
    AES192_Environ,         AES256_Environ,         AES128_CHAINED_Environ,
    AES192_CHAINED_Environ, AES256_CHAINED_Environ, DES_Environ,
    DES3_Environ};

// A published CBC example of the families, through its descriptor, in
// updates of split bytes and the rest (0: one update).
struct Example {
  Descriptor descriptor;
  const u8 *key, *iv, *plain, *cipher;
  int len;  // bytes of plain and of cipher
  int split;
};
constexpr Example kExamples[] = {
    {AES128_Environ, kSp38aKey, kCount, kSp38aPlain, kSp38aCbc, 64, 0},
    // The chain carried from the first update into the second.
    {AES128_CHAINED_Environ, kSp38aKey, kCount, kSp38aPlain, kSp38aCbc, 64, 16},
    {DES_Environ, kFips81Key, kFips81Iv, kFips81Plain, kFips81Cbc, 24, 8},
    {DES3_Environ, kTdesKey, kTdesIv, kTdesPlain, kTdesCbc, 16, 0}};

bool same(const void *a, const void *b, size_t n) {
  return memcmp(a, b, n) == 0;
}

// SP 800-38A with its AES-128 key and IV in mode over bits (<= 512): plain
// encrypts to a ciphertext that begins with the n bytes of cipher, and
// decrypts back with a key prepared for decrypt_direction.
bool aes_mode_passes(int mode, int decrypt_direction, const u8 *plain,
                     int bits, const u8 *cipher, size_t n) {
  rijndael_keyState key;
  rijndael_cipherState c;
  u8 out[64], back[64];
  return rijndael_cipherInit(&c, mode, kCount) == 1 &&
         rijndael_makeKey(&key, RIJNDAEL_KEY_ENCRYPT, 128, kSp38aKey) == 0 &&
         rijndael_blockEncrypt(&c, &key, plain, bits, out) == bits &&
         same(out, cipher, n) &&
         rijndael_makeKey(&key, decrypt_direction, 128, kSp38aKey) == 0 &&
         rijndael_blockDecrypt(&c, &key, out, bits, back) == bits &&
         same(back, plain, static_cast<size_t>(bits / 8));
}

// FIPS-197 Appendix C through the core functions, then SP 800-38A through
// the instances: CBC (F.2.1, F.2.2) and CFB-1 (F.3.1, F.3.2; both ways with
// the encryption key).
bool aes_passes() {
  rijndael_roundKeys rk;
  u8 out[16];
  for (int i = 0; i < 3; ++i) {
    const int rounds = 10 + 2 * i;
    rijndaelKeySched(kCount, rk, rounds);
    rijndael_Encrypt(kFips197Plain, out, rk, rounds);
    if (!same(out, kFips197Cipher[i], 16)) return false;
    rijndaelKeyEncToDec(rk, rounds);
    rijndael_Decrypt(kFips197Cipher[i], out, rk, rounds);
    if (!same(out, kFips197Plain, 16)) return false;
  }
  // CFB-1 runs over whole blocks: F.3.1's 16 bits begin this one.
  const u8 cfb_plain[16] = {kSp38aPlain[0], kSp38aPlain[1]};
  return aes_mode_passes(RIJNDAEL_MODE_CBC, RIJNDAEL_KEY_DECRYPT, kSp38aPlain,
                         512, kSp38aCbc, 64) &&
         aes_mode_passes(RIJNDAEL_MODE_CFB1, RIJNDAEL_KEY_ENCRYPT, cfb_plain,
                         128, kSp38aCfb1, 2);
}

// CBC over len (<= 24) bytes both ways from iv: single DES with ks[0], or
// triple DES with ks[0..2].  Each call leaves the last ciphertext block in
// its IV.
bool des_cbc_passes(const des_schedule *ks, bool triple, const u8 *iv,
                    const u8 *plain, const u8 *cipher, int len) {
  for (int enc = 1; enc >= 0; --enc) {
    des_block chain;
    u8 out[24];
    memcpy(chain, iv, 8);
    const u8 *in = enc ? plain : cipher;
    if (triple) {
      des_ede3_cbc_encrypt(in, out, len, ks[0], ks[1], ks[2], chain, enc);
    } else {
      des_ncbc_encrypt(in, out, len, ks[0], chain, enc);
    }
    if (!same(out, enc ? cipher : plain, static_cast<size_t>(len)) ||
        !same(chain, cipher + len - 8, 8)) {
      return false;
    }
  }
  return true;
}

// The ECB known answers, FIPS 81 CBC and the triple-DES message, each both
// ways.
bool des_passes() {
  des_schedule ks[3];
  u8 out[8];
  for (const DesKat &k : kDesEcb) {
    des_set_key_unchecked(k.key, ks[0]);
    des_ecb_encrypt(k.plain, out, ks[0], 1);
    if (!same(out, k.cipher, 8)) return false;
    des_ecb_encrypt(k.cipher, out, ks[0], 0);
    if (!same(out, k.plain, 8)) return false;
  }
  // ks[0] now holds the FIPS 81 key, the last of the ECB examples.
  if (!des_cbc_passes(ks, false, kFips81Iv, kFips81Plain, kFips81Cbc, 24)) {
    return false;
  }
  for (int i = 0; i < 3; ++i) des_set_key_unchecked(kTdesKey + 8 * i, ks[i]);
  return des_cbc_passes(ks, true, kTdesIv, kTdesPlain, kTdesCbc, 16);
}

// len bytes of in through a new context on env in an update of split
// bytes (none when 0), one of the rest and the final, wiped after.
// Returns the count written to out, or -1 when a call fails.
int stream(const CIPHER_Environ *env, const u8 *key, const u8 *iv,
           int encrypt, const u8 *in, int len, u8 *out, int split) {
  CIPHER_Context ctx;
  int k = 0, n = 0, m = 0;
  const bool ok = CIPHER_Init(&ctx, env, key, iv, encrypt) &&
                  CIPHER_Update(&ctx, out, &k, in, split) &&
                  CIPHER_Update(&ctx, out + k, &n, in + split, len - split) &&
                  CIPHER_Final(&ctx, out + k + n, &m);
  CIPHER_Cleanup(&ctx);
  return ok ? k + n + m : -1;
}

// len bytes of plain both ways through env: the ciphertext has the padded
// length (the block sizes are powers of two), is no copy of the message,
// equals cipher where given (nullptr: no published answer) up to the
// padding, and decrypts back to the message.
bool round_trip_passes(const CIPHER_Environ *env, const u8 *key, const u8 *iv,
                       const u8 *plain, const u8 *cipher, int len, int split) {
  u8 ct[80], back[80];
  const int bs = env->block_size;
  const int ct_len = bs > 1 ? (len & -bs) + bs : len;
  const size_t n = static_cast<size_t>(len);
  return stream(env, key, iv, 1, plain, len, ct, split) == ct_len &&
         (bs == 1 || !same(ct, plain, 8)) &&
         (cipher == nullptr || same(ct, cipher, n)) &&
         stream(env, key, iv, 0, ct, ct_len, back, split) == len &&
         same(back, plain, n);
}

// 41 bytes (a partial block) through every descriptor, then the examples.
bool front_end_passes() {
  for (Descriptor descriptor : kDescriptors) {
    if (!round_trip_passes(descriptor(), kCount, kCount, kSp38aPlain, nullptr,
                           41, 0)) {
      return false;
    }
  }
  for (const Example &e : kExamples) {
    if (!round_trip_passes(e.descriptor(), e.key, e.iv, e.plain, e.cipher,
                           e.len, e.split)) {
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace zyncipher

// see cipher.h
extern "C" int zyncipher_selftest(void) {
  if (!zyncipher::aes_passes()) return ZYNCIPHER_SELFTEST_AES;
  if (!zyncipher::des_passes()) return ZYNCIPHER_SELFTEST_DES;
  if (!zyncipher::front_end_passes()) return ZYNCIPHER_SELFTEST_FRONT_END;
  return ZYNCIPHER_SELFTEST_OK;
}
