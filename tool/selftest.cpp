// SPDX-License-Identifier: MIT
// zyncipher selftest: published known answers compiled into the tool, run
// through the Rijndael and DES interfaces and the streaming front end.
// Sources: FIPS-197 Appendix C; NIST SP 800-38A F.2.1, F.2.2 (CBC) and
// F.3.1 (CFB-1); NIST SP 800-20 Tables 1 and 2 and FIPS 81 Appendix B
// (DES); NIST CAVP TDES multi-block message test TCBCMMT3, count 1.
#include <cstdio>
#include <cstring>
#include <string>

#include <zyncipher/des.h>
#include <zyncipher/rijndael.h>

#include "tool/ciphers.hpp"
#include "tool/commands.hpp"
#include "tool/util.hpp"

namespace tool {
namespace {

Bytes hx(const char *s) {
  Bytes b;
  std::string why;
  parse_hex(s, &b, &why);
  return b;
}

// One family's checks: counts them and keeps the first failure.
struct Report {
  int checks = 0;
  std::string failure;
  void expect(const char *what, const uint8_t *got, const Bytes &want) {
    ++checks;
    if (failure.empty() && std::memcmp(got, want.data(), want.size()) != 0) {
      failure = std::string(what) + ": got " + to_hex(got, want.size()) +
                ", expected " + to_hex(want.data(), want.size());
    }
  }
  void expect_true(const char *what, bool ok) {
    ++checks;
    if (failure.empty() && !ok) failure = what;
  }
};

struct BlockKat {
  const char *key, *plain, *cipher, *src;
};
const BlockKat kFips197[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a", "FIPS-197 C.1"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191",
     "FIPS-197 C.2"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089",
     "FIPS-197 C.3"},
};

// SP 800-38A F.2.1 (CBC-AES128.Encrypt) and F.3.1 (CFB1-AES128.Encrypt).
const char kSp38aKey[] = "2b7e151628aed2a6abf7158809cf4f3c";
const char kSp38aIv[] = "000102030405060708090a0b0c0d0e0f";
const char kSp38aPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char kSp38aCbc[] =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
const char kSp38aCfb1Plain[] = "6bc1";  // bits 0110101111000001
const char kSp38aCfb1[] = "68b3";       // bits 0110100010110011

std::string check_aes(int *checks) {
  Report r;
  for (const BlockKat &k : kFips197) {
    const Bytes key = hx(k.key), pt = hx(k.plain), ct = hx(k.cipher);
    const int rounds = static_cast<int>(key.size()) / 4 + 6;
    rijndael_roundKeys rk;
    uint8_t out[16];
    rijndaelKeySched(key.data(), rk, rounds);
    rijndael_Encrypt(pt.data(), out, rk, rounds);
    r.expect(k.src, out, ct);
    rijndaelKeyEncToDec(rk, rounds);
    rijndael_Decrypt(ct.data(), out, rk, rounds);
    r.expect(k.src, out, pt);
  }

  const Bytes key = hx(kSp38aKey), iv = hx(kSp38aIv);
  const Bytes pt = hx(kSp38aPlain), ct = hx(kSp38aCbc);
  rijndael_keyState enc, dec;
  rijndael_cipherState cbc, cfb;
  r.expect_true("rijndael_makeKey",
                rijndael_makeKey(&enc, RIJNDAEL_KEY_ENCRYPT, 128, key.data()) ==
                        0 &&
                    rijndael_makeKey(&dec, RIJNDAEL_KEY_DECRYPT, 128,
                                     key.data()) == 0);
  r.expect_true("rijndael_cipherInit",
                rijndael_cipherInit(&cbc, RIJNDAEL_MODE_CBC, iv.data()) == 1 &&
                    rijndael_cipherInit(&cfb, RIJNDAEL_MODE_CFB1, iv.data()) ==
                        1);
  uint8_t out[64];
  r.expect_true("SP 800-38A F.2.1 result",
                rijndael_blockEncrypt(&cbc, &enc, pt.data(), 512, out) == 512);
  r.expect("SP 800-38A F.2.1", out, ct);
  r.expect_true("SP 800-38A F.2.2 result",
                rijndael_blockDecrypt(&cbc, &dec, ct.data(), 512, out) == 512);
  r.expect("SP 800-38A F.2.2", out, pt);

  // CFB-1 runs over whole blocks: the example's 16 bits start the block.
  uint8_t block[16] = {0}, back[16];
  std::memcpy(block, hx(kSp38aCfb1Plain).data(), 2);
  r.expect_true("SP 800-38A F.3.1 result",
                rijndael_blockEncrypt(&cfb, &enc, block, 128, out) == 128);
  r.expect("SP 800-38A F.3.1", out, hx(kSp38aCfb1));
  rijndael_blockDecrypt(&cfb, &enc, out, 128, back);
  r.expect("SP 800-38A F.3.2 (inverse of F.3.1)", back, Bytes(block, block + 16));
  *checks = r.checks;
  return r.failure;
}

const BlockKat kDesEcb[] = {
    {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900",
     "SP 800-20 Table 1 (variable plaintext)"},
    {"8001010101010101", "0000000000000000", "95a8d72813daa94d",
     "SP 800-20 Table 2 (variable key)"},
    {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815",
     "FIPS 81 Appendix B (ECB)"},
};

// FIPS 81 Appendix B, CBC: "Now is the time for all ".
const char kFips81Key[] = "0123456789abcdef";
const char kFips81Iv[] = "1234567890abcdef";
const char kFips81Plain[] = "4e6f77206973207468652074696d6520666f7220616c6c20";
const char kFips81Cbc[] = "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6";

// NIST CAVP TCBCMMT3.rsp [ENCRYPT] COUNT = 1 (three distinct keys).
const char kTdesKey[] =
    "a49d7564199e97cb529d2c9d97bf2f98d35edf57ba1f7358";
const char kTdesIv[] = "c2e999cb6249023c";
const char kTdesPlain[] = "c689aee38a301bb316da75db36f110b5";
const char kTdesCbc[] = "e9afaba5ec75ea1bbe65506655bb4ecb";

std::string check_des(int *checks) {
  Report r;
  for (const BlockKat &k : kDesEcb) {
    const Bytes key = hx(k.key), pt = hx(k.plain), ct = hx(k.cipher);
    des_schedule ks;
    des_block in, out;
    des_set_key_unchecked(key.data(), ks);
    std::memcpy(in, pt.data(), 8);
    des_ecb_encrypt(in, out, ks, 1);
    r.expect(k.src, out, ct);
    std::memcpy(in, ct.data(), 8);
    des_ecb_encrypt(in, out, ks, 0);
    r.expect(k.src, out, pt);
  }

  des_schedule ks[3];
  des_block iv;
  uint8_t out[24];
  const Bytes key = hx(kFips81Key), pt = hx(kFips81Plain), ct = hx(kFips81Cbc);
  des_set_key_unchecked(key.data(), ks[0]);
  std::memcpy(iv, hx(kFips81Iv).data(), 8);
  des_ncbc_encrypt(pt.data(), out, 24, ks[0], iv, 1);
  r.expect("FIPS 81 Appendix B (CBC)", out, ct);
  r.expect("FIPS 81 CBC chaining value", iv, Bytes(ct.end() - 8, ct.end()));
  std::memcpy(iv, hx(kFips81Iv).data(), 8);
  des_ncbc_encrypt(ct.data(), out, 24, ks[0], iv, 0);
  r.expect("FIPS 81 Appendix B (CBC decrypt)", out, pt);

  const Bytes k3 = hx(kTdesKey), tp = hx(kTdesPlain), tc = hx(kTdesCbc);
  for (int i = 0; i < 3; ++i) des_set_key_unchecked(k3.data() + 8 * i, ks[i]);
  std::memcpy(iv, hx(kTdesIv).data(), 8);
  des_ede3_cbc_encrypt(tp.data(), out, 16, ks[0], ks[1], ks[2], iv, 1);
  r.expect("CAVP TCBCMMT3 encrypt 1", out, tc);
  std::memcpy(iv, hx(kTdesIv).data(), 8);
  des_ede3_cbc_encrypt(tc.data(), out, 16, ks[0], ks[1], ks[2], iv, 0);
  r.expect("CAVP TCBCMMT3 decrypt 1", out, tp);
  *checks = r.checks;
  return r.failure;
}

// Runs msg through the front end in updates of piece bytes (0: one update
// with all of it) and a final.
Bytes front_end(const CIPHER_Environ *env, const Bytes &key, const Bytes &iv,
                const Bytes &msg, int encrypt, bool *ok, size_t piece = 0) {
  CIPHER_Context ctx;
  std::memset(&ctx, 0, sizeof ctx);
  Bytes out(msg.size() + 32);
  int n = 0, m = 0;
  *ok = CIPHER_Init(&ctx, env, key.empty() ? nullptr : key.data(),
                    iv.empty() ? nullptr : iv.data(), encrypt) != 0;
  size_t done = 0, made = 0;
  do {
    const size_t len = piece == 0 || msg.size() - done < piece ? msg.size() - done : piece;
    *ok = *ok && CIPHER_Update(&ctx, out.data() + made, &n, msg.data() + done,
                               static_cast<int>(len));
    done += len;
    made += *ok ? static_cast<size_t>(n) : 0;
  } while (*ok && done < msg.size());
  *ok = *ok && CIPHER_Final(&ctx, out.data() + made, &m);
  CIPHER_Cleanup(&ctx);
  out.resize(*ok ? made + static_cast<size_t>(m) : 0);
  return out;
}

// A padded round trip for every descriptor, and the published
// CBC examples through the AES-128 and DES descriptors.
std::string check_front_end(int *checks, int *descriptors) {
  Report r;
  Bytes msg(41);
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(7 * i + 1);
  *descriptors = 0;
  for (int c = 0; c < kCipherCount; ++c) {
    const Cipher &cipher = kCiphers[c];
    ++*descriptors;
    const CIPHER_Environ *env = cipher.environ();
    Bytes key(static_cast<size_t>(CIPHER_keylen(env)));
    Bytes iv(static_cast<size_t>(env->iv_len));
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0x40 + i);
    for (size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<uint8_t>(0xa0 + i);
    const size_t bs = static_cast<size_t>(env->block_size);
    const size_t want = bs > 1 ? (msg.size() / bs + 1) * bs : msg.size();
    bool ok1 = false, ok2 = false;
    const Bytes ct = front_end(env, key, iv, msg, 1, &ok1);
    const Bytes back = front_end(env, key, iv, ct, 0, &ok2);
    const std::string what = std::string(cipher.name) + " padded round trip";
    r.expect_true(what.c_str(),
                  ok1 && ok2 && ct.size() == want && back == msg);
    if (bs > 1) {
      r.expect_true((std::string(cipher.name) + " ciphertext differs").c_str(),
                    ct.size() >= 16 && !std::equal(msg.begin(), msg.begin() + 16,
                                                   ct.begin()));
    }
  }
  bool ok = false;
  const Bytes ct = front_end(AES128_Environ(), hx(kSp38aKey), hx(kSp38aIv),
                             hx(kSp38aPlain), 1, &ok);
  r.expect_true("aes-128-cbc SP 800-38A F.2.1 length", ok && ct.size() == 80);
  if (ct.size() == 80) r.expect("aes-128-cbc SP 800-38A F.2.1", ct.data(), hx(kSp38aCbc));
  // The chain carried across updates: one block per update, the same CBC.
  const Bytes s = front_end(AES128_CHAINED_Environ(), hx(kSp38aKey), hx(kSp38aIv),
                            hx(kSp38aPlain), 1, &ok, 16);
  r.expect_true("aes-128-cbc-standard 16-byte updates length", ok && s.size() == 80);
  if (s.size() == 80) {
    r.expect("aes-128-cbc-standard SP 800-38A F.2.1 in 16-byte updates", s.data(),
             hx(kSp38aCbc));
  }
  const Bytes d = front_end(DES_Environ(), hx(kFips81Key), hx(kFips81Iv),
                            hx(kFips81Plain), 1, &ok);
  r.expect_true("des-cbc FIPS 81 length", ok && d.size() == 32);
  if (d.size() == 32) r.expect("des-cbc FIPS 81 Appendix B", d.data(), hx(kFips81Cbc));
  const Bytes t = front_end(DES3_Environ(), hx(kTdesKey), hx(kTdesIv),
                            hx(kTdesPlain), 1, &ok);
  r.expect_true("des-ede3-cbc TCBCMMT3 length", ok && t.size() == 24);
  if (t.size() == 24) r.expect("des-ede3-cbc CAVP TCBCMMT3 1", t.data(), hx(kTdesCbc));
  *checks = r.checks;
  return r.failure;
}

bool line(const char *family, const std::string &failure, int checks,
          const std::string &what) {
  if (!failure.empty()) {
    std::printf("%-10s FAIL     %s\n", family, failure.c_str());
    return false;
  }
  std::printf("%-10s ok       %d checks: %s\n", family, checks, what.c_str());
  return true;
}

}  // namespace

int run_selftest(int argc, char **argv) {
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::printf(
          "usage: zyncipher selftest\n\n"
          "Runs known answers compiled into the tool against the loaded\n"
          "libzyncipher and prints one line per family:\n"
          "  AES        FIPS-197 C.1-C.3 (key schedule, both directions),\n"
          "             SP 800-38A F.2.1/F.2.2 CBC and F.3.1 CFB-1\n"
          "  DES        SP 800-20 known answers, FIPS 81 ECB and CBC, triple DES\n"
          "             (NIST CAVP TCBCMMT3)\n"
          "  front end  a padded round trip through every descriptor, and the\n"
          "             CBC examples through the AES-128, DES and DES3 descriptors\n"
          "             (AES-128 also through the chained descriptor, in 16-byte\n"
          "             updates)\n\n"
          "%s",
          kExitCodesHelp);
      return kOk;
    }
    complain("selftest takes no arguments, not '" + a + "'");
    return kUsage;
  }
  bool all = true;
  int checks = 0, descriptors = 0;
  std::string failure = check_aes(&checks);
  all &= line("AES", failure, checks,
              "FIPS-197 C.1-C.3, SP 800-38A F.2.1-F.2.2 CBC, F.3.1 CFB-1");
  failure = check_des(&checks);
  all &= line("DES", failure, checks,
              "SP 800-20, FIPS 81 ECB and CBC, triple DES CAVP TCBCMMT3");
  failure = check_front_end(&checks, &descriptors);
  all &= line("front end", failure, checks,
              std::to_string(descriptors) +
                  " descriptors padded round trip, CBC examples");
  std::printf("AES engine %s\n", aes_engine().c_str());
  std::printf("%s\n", all ? "selftest passed" : "selftest FAILED");
  std::fflush(stdout);
  return all ? kOk : kFailed;
}

}  // namespace tool
