// SPDX-License-Identifier: MIT
// Buffer alignment: the AES loops move a block as words when its address is
// a multiple of 4 and byte by byte otherwise, so every block entry point
// must give the same bytes and result for input and output at each offset
// 0..3 (aligned and not, mixed), out of place and in place.  The aligned,
// out-of-place run is the reference; SP 800-38A F.2.1 (CBC-AES128) and
// the FIPS 46-3 example of SP 800-20 anchor it at every offset.
#include <gtest/gtest.h>

#include <zyncipher/cipher.h>
#include <zyncipher/des.h>
#include <zyncipher/rijndael.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes from_hex(const char *h) {
  Bytes b;
  for (; h[0] != 0 && h[1] != 0; h += 2) {
    b.push_back(static_cast<uint8_t>(std::stoul(std::string(h, 2), nullptr, 16)));
  }
  return b;
}

Bytes pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  for (auto &x : b) {
    seed = seed * 1103515245u + 12345u;
    x = static_cast<uint8_t>(seed >> 16);
  }
  return b;
}

// Runs an entry point on n bytes of in (in == out for in place) and
// returns its result; out holds at least n + 16 bytes.
using Run = std::function<int(const uint8_t *in, size_t n, uint8_t *out)>;

struct Entry {
  std::string name;
  std::vector<size_t> lengths;  // input lengths in bytes
  Run run;
  // Input for a length (decryption with padding needs a real ciphertext);
  // empty: a byte pattern.
  std::function<Bytes(size_t n)> input;
  // Bytes written for an n-byte input and the result; empty: n.
  std::function<size_t(size_t n, int result)> written;
};

size_t by_result(size_t, int result) { return result > 0 ? static_cast<size_t>(result) : 0; }

// Fixed keys and IVs; the schedules are built once.
struct Keys {
  rijndael_keyState enc[3], dec[3];  // AES-128, -192, -256
  rijndael_keyState enc9, dec9;      // hand-built 9-round state (odd count)
  rijndael_cipherState ecb, cbc, cfb1;
  uint32_t rk9[60], rk9d[60];
  des_schedule ks[3];
  uint8_t des_iv[8];
  Keys() {
    const Bytes key = pattern(32, 7), iv = pattern(16, 8);
    for (int i = 0; i < 3; ++i) {
      rijndael_makeKey(&enc[i], RIJNDAEL_KEY_ENCRYPT, 128 + 64 * i, key.data());
      rijndael_makeKey(&dec[i], RIJNDAEL_KEY_DECRYPT, 128 + 64 * i, key.data());
    }
    rijndaelKeySched(key.data(), rk9, 9);
    std::memcpy(rk9d, rk9, sizeof rk9);
    rijndaelKeyEncToDec(rk9d, 9);
    enc9 = enc[0];
    dec9 = dec[0];
    enc9.rounds = dec9.rounds = 9;
    std::memcpy(enc9.roundKeys, rk9, sizeof rk9);
    std::memcpy(dec9.roundKeys, rk9d, sizeof rk9d);
    rijndael_cipherInit(&ecb, RIJNDAEL_MODE_ECB, nullptr);
    rijndael_cipherInit(&cbc, RIJNDAEL_MODE_CBC, iv.data());
    rijndael_cipherInit(&cfb1, RIJNDAEL_MODE_CFB1, iv.data());
    for (int i = 0; i < 3; ++i) des_set_key_unchecked(key.data() + 8 * i, ks[i]);
    std::memcpy(des_iv, iv.data(), 8);
  }
};
const Keys &keys() {
  static const Keys k;
  return k;
}

int as_int(size_t n) { return static_cast<int>(n); }

std::vector<Entry> entries() {
  const Keys &k = keys();
  std::vector<Entry> v;
  // 272 and 400 bytes: past the 16-block chunks in which ARM's assembly
  // loops take blocks of unaligned buffers, the CBC chain crossing them.
  const std::vector<size_t> blocks16 = {16, 32, 48, 64, 80, 128, 144, 272, 400};
  const char *size_names[3] = {"AES-128", "AES-192", "AES-256"};
  struct ModeName {
    const rijndael_cipherState *cs;
    const char *name;
  };
  const ModeName modes[2] = {{&k.ecb, "ECB"}, {&k.cbc, "CBC"}};
  for (int i = 0; i < 3; ++i) {
    const rijndael_keyState *e = &k.enc[i], *d = &k.dec[i];
    const std::string sz = size_names[i];
    for (const ModeName &m : modes) {
      const rijndael_cipherState *cs = m.cs;
      v.push_back({"rijndael_blockEncrypt " + sz + " " + m.name, blocks16,
                   [=](const uint8_t *in, size_t n, uint8_t *out) {
                     return rijndael_blockEncrypt(cs, e, in, as_int(8 * n), out);
                   },
                   nullptr, nullptr});
      v.push_back({"rijndael_blockDecrypt " + sz + " " + m.name, blocks16,
                   [=](const uint8_t *in, size_t n, uint8_t *out) {
                     return rijndael_blockDecrypt(cs, d, in, as_int(8 * n), out);
                   },
                   nullptr, nullptr});
      // The longer lengths take the padded modes through the engines'
      // runs of 8 and 16 blocks and ARM's 16-block chunks.
      v.push_back({"rijndael_padEncrypt " + sz + " " + m.name,
                   {1, 15, 16, 17, 33, 64, 95, 143, 271, 400},
                   [=](const uint8_t *in, size_t n, uint8_t *out) {
                     return rijndael_padEncrypt(cs, e, in, as_int(n), out);
                   },
                   nullptr, by_result});
      v.push_back({"rijndael_padDecrypt " + sz + " " + m.name,
                   {16, 32, 48, 80, 96, 160, 288, 400},
                   [=](const uint8_t *in, size_t n, uint8_t *out) {
                     return rijndael_padDecrypt(cs, d, in, as_int(n), out);
                   },
                   [=](size_t n) {
                     // A padded message of n - 1 - (n / 16 % 3) bytes.
                     const Bytes msg = pattern(n - 1 - n / 16 % 3, 9);
                     Bytes ct(n + 16);
                     const int got = rijndael_padEncrypt(cs, e, msg.data(),
                                                         as_int(msg.size()), ct.data());
                     ct.resize(static_cast<size_t>(got));
                     return ct;
                   },
                   by_result});
    }
    v.push_back({"rijndael_blockEncrypt " + sz + " CFB-1", {16, 32},
                 [=](const uint8_t *in, size_t n, uint8_t *out) {
                   return rijndael_blockEncrypt(&k.cfb1, e, in, as_int(8 * n), out);
                 },
                 nullptr, nullptr});
    v.push_back({"rijndael_blockDecrypt " + sz + " CFB-1", {16, 32},
                 [=](const uint8_t *in, size_t n, uint8_t *out) {
                   return rijndael_blockDecrypt(&k.cfb1, e, in, as_int(8 * n), out);
                 },
                 nullptr, nullptr});
    v.push_back({"rijndael_Encrypt " + sz, {16},
                 [=](const uint8_t *in, size_t, uint8_t *out) {
                   return rijndael_Encrypt(in, out, e->roundKeys, e->rounds);
                 },
                 nullptr, nullptr});
    v.push_back({"rijndael_Decrypt " + sz, {16},
                 [=](const uint8_t *in, size_t, uint8_t *out) {
                   return rijndael_Decrypt(in, out, d->roundKeys, d->rounds);
                 },
                 nullptr, nullptr});
  }
  // An odd round count takes its own path through the same entry points.
  v.push_back({"rijndael_Encrypt 9 rounds", {16},
               [&k](const uint8_t *in, size_t, uint8_t *out) {
                 return rijndael_Encrypt(in, out, k.rk9, 9);
               },
               nullptr, nullptr});
  v.push_back({"rijndael_Decrypt 9 rounds", {16},
               [&k](const uint8_t *in, size_t, uint8_t *out) {
                 return rijndael_Decrypt(in, out, k.rk9d, 9);
               },
               nullptr, nullptr});
  for (const ModeName &m : modes) {
    const rijndael_cipherState *cs = m.cs;
    v.push_back({std::string("rijndael_blockEncrypt 9 rounds ") + m.name, blocks16,
                 [=, &k](const uint8_t *in, size_t n, uint8_t *out) {
                   return rijndael_blockEncrypt(cs, &k.enc9, in, as_int(8 * n), out);
                 },
                 nullptr, nullptr});
    v.push_back({std::string("rijndael_blockDecrypt 9 rounds ") + m.name, blocks16,
                 [=, &k](const uint8_t *in, size_t n, uint8_t *out) {
                   return rijndael_blockDecrypt(cs, &k.dec9, in, as_int(8 * n), out);
                 },
                 nullptr, nullptr});
  }
  // The front end hands whole runs of blocks to the same loops.
  struct Env {
    const CIPHER_Environ *(*get)(void);
    const char *name;
  };
  const Env envs[] = {{AES128_Environ, "AES128_Environ"},
                      {AES128_ECB_Environ, "AES128_ECB_Environ"},
                      {AES192_Environ, "AES192_Environ"},
                      {AES256_Environ, "AES256_Environ"},
                      {DES_Environ, "DES_Environ"},
                      {DES3_Environ, "DES3_Environ"}};
  for (const Env &env : envs) {
    for (int enc = 1; enc >= 0; --enc) {
      const auto get = env.get;
      auto run = [get, enc](const uint8_t *in, size_t n, uint8_t *out) {
        const Bytes key = pattern(32, 7), iv = pattern(16, 8);
        CIPHER_Context ctx;
        if (CIPHER_Init(&ctx, get(), key.data(), iv.data(), enc) != 1) return -100;
        int a = 0, b = 0;
        if (CIPHER_Update(&ctx, out, &a, in, as_int(n)) != 1) return -101;
        const int f = CIPHER_Final(&ctx, out + a, &b);
        CIPHER_Cleanup(&ctx);
        return f == 1 ? a + b : -102;
      };
      Entry e{std::string(env.name) + (enc ? " encrypt" : " decrypt"),
              {16, 48, 64, 160, 288}, run, nullptr, by_result};
      if (!enc) {
        e.input = [get](size_t n) {
          const Bytes key = pattern(32, 7), iv = pattern(16, 8);
          const Bytes msg = pattern(n - 3, 10);
          Bytes ct(n + 16);
          CIPHER_Context ctx;
          int a = 0, b = 0;
          CIPHER_Init(&ctx, get(), key.data(), iv.data(), 1);
          CIPHER_Update(&ctx, ct.data(), &a, msg.data(), as_int(msg.size()));
          CIPHER_Final(&ctx, ct.data() + a, &b);
          CIPHER_Cleanup(&ctx);
          ct.resize(static_cast<size_t>(a + b));
          return ct;
        };
      }
      v.push_back(e);
    }
  }
  // DES reads and writes bytes throughout; its entry points are held to
  // the same promise.
  for (int enc = 1; enc >= 0; --enc) {
    const std::string dir = enc ? " encrypt" : " decrypt";
    v.push_back({"des_ecb_encrypt" + dir, {8},
                 [&k, enc](const uint8_t *in, size_t, uint8_t *out) {
                   des_ecb_encrypt(in, out, k.ks[0], enc);
                   return 0;
                 },
                 nullptr, nullptr});
    // Encryption writes whole blocks, decryption exactly n bytes.
    const auto cbc_written = [enc](size_t n, int) { return enc ? (n + 7) / 8 * 8 : n; };
    v.push_back({"des_ncbc_encrypt" + dir, {5, 8, 16, 24, 40, 43},
                 [&k, enc](const uint8_t *in, size_t n, uint8_t *out) {
                   des_block iv;
                   std::memcpy(iv, k.des_iv, 8);
                   des_ncbc_encrypt(in, out, static_cast<int32_t>(n), k.ks[0], iv, enc);
                   return static_cast<int>(iv[0]) << 8 | iv[7];
                 },
                 nullptr, cbc_written});
    v.push_back({"des_ede3_cbc_encrypt" + dir, {5, 8, 16, 24, 40, 43},
                 [&k, enc](const uint8_t *in, size_t n, uint8_t *out) {
                   des_block iv;
                   std::memcpy(iv, k.des_iv, 8);
                   des_ede3_cbc_encrypt(in, out, static_cast<int32_t>(n), k.ks[0],
                                        k.ks[1], k.ks[2], iv, enc);
                   return static_cast<int>(iv[0]) << 8 | iv[7];
                 },
                 nullptr, cbc_written});
  }
  return v;
}

// Bytes an entry may write for an n-byte input: the input rounded up to
// 16, plus a padding block.
size_t room(size_t n) { return (n + 15) / 16 * 16 + 16; }

struct Outcome {
  int result;
  Bytes out;
};

// One run with the input at in_off and the output at out_off of 16-aligned
// buffers (the same buffer and offset when in_place).  Out of place, the
// bytes the entry does not write keep their fill, so they compare too.
Outcome run_at(const Entry &e, const Bytes &input, size_t in_off, size_t out_off,
               bool in_place) {
  const size_t n = input.size(), r = room(n);
  alignas(16) uint8_t src[512];
  alignas(16) uint8_t dst[512];
  std::memset(src, 0x5a, sizeof src);
  std::memset(dst, 0xa5, sizeof dst);
  std::memcpy(src + in_off, input.data(), n);
  Outcome o;
  if (in_place) {
    o.result = e.run(src + in_off, n, src + in_off);
    o.out.assign(src + in_off, src + in_off + r);
  } else {
    o.result = e.run(src + in_off, n, dst + out_off);
    o.out.assign(dst + out_off, dst + out_off + r);
    // The input is never written.
    EXPECT_EQ(0, std::memcmp(src + in_off, input.data(), n)) << e.name << " wrote its input";
  }
  return o;
}

TEST(Alignment, EveryEntryPointAtEveryOffsetMatchesTheAlignedRun) {
  for (const Entry &e : entries()) {
    for (size_t n : e.lengths) {
      const Bytes input = e.input ? e.input(n) : pattern(n, static_cast<uint32_t>(n));
      ASSERT_LE(room(input.size()) + 3, 512u);
      const Outcome want = run_at(e, input, 0, 0, false);
      for (size_t in_off = 0; in_off < 4; ++in_off) {
        for (size_t out_off = 0; out_off < 4; ++out_off) {
          const Outcome got = run_at(e, input, in_off, out_off, false);
          EXPECT_EQ(want.result, got.result)
              << e.name << ", " << n << " bytes, input at +" << in_off << ", output at +"
              << out_off;
          EXPECT_EQ(want.out, got.out) << e.name << ", " << n << " bytes, input at +"
                                       << in_off << ", output at +" << out_off;
        }
        const Outcome same = run_at(e, input, in_off, in_off, true);
        EXPECT_EQ(want.result, same.result)
            << e.name << ", " << n << " bytes, in place at +" << in_off;
        // In place, the bytes behind the output still hold input: only the
        // written bytes compare.
        const size_t cmp = e.written ? e.written(input.size(), want.result) : input.size();
        ASSERT_LE(cmp, want.out.size()) << e.name;
        EXPECT_EQ(0, std::memcmp(want.out.data(), same.out.data(), cmp))
            << e.name << ", " << n << " bytes, in place at +" << in_off;
      }
    }
  }
}

// Known answers at every offset, so that the reference itself is pinned:
// SP 800-38A F.2.1 (CBC-AES128 encryption, four blocks) and the DES
// example of SP 800-20 / FIPS 46-3 (key 0123456789abcdef).
struct Kat {
  const char *key, *iv, *in, *out;
  bool aes;
  const char *src;
};
const Kat kKats[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7",
     true, "SP 800-38A F.2.1 CBC-AES128.Encrypt"},
    {"0123456789abcdef", "0000000000000000", "4e6f772069732074",
     "3fa40e8a984d4815", false, "FIPS 46-3 / SP 800-20 example, ECB"},
};

TEST(Alignment, KnownAnswersAtEveryOffset) {
  for (size_t c = 0; c < sizeof kKats / sizeof kKats[0]; ++c) {
    const Kat &k = kKats[c];
    const Bytes key = from_hex(k.key), iv = from_hex(k.iv), in = from_hex(k.in),
                want = from_hex(k.out);
    for (size_t in_off = 0; in_off < 4; ++in_off) {
      for (size_t out_off = 0; out_off < 4; ++out_off) {
        alignas(16) uint8_t src[80], dst[80];
        std::memcpy(src + in_off, in.data(), in.size());
        if (k.aes) {
          rijndael_keyState ks;
          rijndael_cipherState cs;
          rijndael_makeKey(&ks, RIJNDAEL_KEY_ENCRYPT, 128, key.data());
          rijndael_cipherInit(&cs, RIJNDAEL_MODE_CBC, iv.data());
          rijndael_blockEncrypt(&cs, &ks, src + in_off, as_int(8 * in.size()), dst + out_off);
        } else {
          des_schedule ks;
          des_set_key_unchecked(key.data(), ks);
          des_ecb_encrypt(src + in_off, dst + out_off, ks, 1);
        }
        EXPECT_EQ(want, Bytes(dst + out_off, dst + out_off + want.size()))
            << "case " << c << " (" << k.src << "), input at +" << in_off
            << ", output at +" << out_off;
      }
    }
  }
}

}  // namespace
