// SPDX-License-Identifier: MIT
// Differential tests: fixed-seed random keys, IVs and lengths through every
// family of the library, compared case by case with Nettle (an independent
// implementation, used as a black box through its public API) where Nettle
// is available, and always with the recorded digest of all outputs in
// test_differential.digests.  The digest lets the ARM and big-endian
// MIPS builds, which have no Nettle, check the same cases.
//
// Regenerate the digests after a deliberate change of the case generator
// (natively, with Nettle agreeing on every case):
//   ZYN_WRITE_DIGESTS=1 build/native/tests/test_differential
#include <gtest/gtest.h>
#include <zyncipher/cipher.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/bytes.hpp"
#include "tests/support/des_support.hpp"
#include "tests/support/stream.hpp"
#if ZYN_HAVE_NETTLE
#include "tests/support/nettle_peer.hpp"
#endif

namespace {

using zyntest::Bytes;
using zyntest::Digest;
using zyntest::Rng;

constexpr int kCases = 2000;
constexpr bool kHaveNettle = ZYN_HAVE_NETTLE != 0;

std::string hexs(const Bytes &b) { return zyntest::to_hex(b); }
std::string differ(const char *what, const Bytes &got, const Bytes &want) {
  return std::string(what) + ": got " + hexs(got) + ", want " + hexs(want);
}

Bytes pkcs7(const Bytes &m, size_t bs) {
  Bytes p = m;
  const size_t n = bs - m.size() % bs;
  p.insert(p.end(), n, static_cast<uint8_t>(n));
  return p;
}

int key_bytes_for(Rng &rng) { return 16 + 8 * rng.below(3); }

// ---- one case per family ---------------------------------------------------

std::string aes_block(Rng &rng, Digest &dg, int) {
  const int kb = key_bytes_for(rng);
  const int rounds = kb / 4 + 6;
  const Bytes key = rng.bytes(static_cast<size_t>(kb)), pt = rng.bytes(16);
  rijndael_roundKeys enc, dec;
  rijndaelKeySched(key.data(), enc, rounds);
  std::memcpy(dec, enc, sizeof enc);
  rijndaelKeyEncToDec(dec, rounds);
  Bytes ct(16), back(16);
  rijndael_Encrypt(pt.data(), ct.data(), enc, rounds);
  rijndael_Decrypt(ct.data(), back.data(), dec, rounds);
  dg.add(ct);
  if (back != pt) return differ("decrypt", back, pt);
#if ZYN_HAVE_NETTLE
  Bytes want(16);
  zyntest::nettle_aes_ecb(true, key.data(), key.size(), pt.data(), 16, want.data());
  if (ct != want) return differ("encrypt", ct, want);
#endif
  return "";
}

std::string rijndael_mode(Rng &rng, Digest &dg, int mode) {
  const int kb = key_bytes_for(rng);
  const Bytes key = rng.bytes(static_cast<size_t>(kb)), iv = rng.bytes(16);
  const int blocks = rng.below(9);
  const int bits = 128 * blocks + rng.below(128);  // the extra bits are ignored
  const Bytes pt = rng.bytes(static_cast<size_t>(bits + 7) / 8);
  rijndael_keyState ek, dk;
  rijndael_cipherState cs;
  rijndael_makeKey(&ek, RIJNDAEL_KEY_ENCRYPT, kb * 8, key.data());
  rijndael_makeKey(&dk, RIJNDAEL_KEY_DECRYPT, kb * 8, key.data());
  rijndael_cipherInit(&cs, mode, iv.data());
  const size_t n = 16 * static_cast<size_t>(blocks);
  Bytes ct(n), back(n);
  const int re = rijndael_blockEncrypt(&cs, &ek, pt.data(), bits, ct.data());
  const int rd = rijndael_blockDecrypt(&cs, &dk, ct.data(), bits, back.data());
  dg.add(ct);
  if (re != 128 * blocks || rd != 128 * blocks) return "bits processed";
  if (!std::equal(back.begin(), back.end(), pt.begin())) return "decrypt";
#if ZYN_HAVE_NETTLE
  Bytes want(n), v = iv;
  if (mode == RIJNDAEL_MODE_ECB) {
    zyntest::nettle_aes_ecb(true, key.data(), key.size(), pt.data(), n, want.data());
  } else {
    zyntest::nettle_aes_cbc(true, key.data(), key.size(), v.data(), pt.data(), n, want.data());
  }
  if (ct != want) return differ("encrypt", ct, want);
#endif
  return "";
}
std::string rijndael_ecb(Rng &r, Digest &d, int) { return rijndael_mode(r, d, RIJNDAEL_MODE_ECB); }
std::string rijndael_cbc(Rng &r, Digest &d, int) { return rijndael_mode(r, d, RIJNDAEL_MODE_CBC); }

// Padded ECB and CBC against the same mode over PKCS #7 built here.
std::string rijndael_pad(Rng &rng, Digest &dg, int) {
  const int kb = key_bytes_for(rng);
  const int mode = rng.below(2) ? RIJNDAEL_MODE_CBC : RIJNDAEL_MODE_ECB;
  const Bytes key = rng.bytes(static_cast<size_t>(kb)), iv = rng.bytes(16);
  const Bytes pt = rng.bytes(static_cast<size_t>(1 + rng.below(80)));
  rijndael_keyState ek, dk;
  rijndael_cipherState cs;
  rijndael_makeKey(&ek, RIJNDAEL_KEY_ENCRYPT, kb * 8, key.data());
  rijndael_makeKey(&dk, RIJNDAEL_KEY_DECRYPT, kb * 8, key.data());
  rijndael_cipherInit(&cs, mode, iv.data());
  const Bytes padded = pkcs7(pt, 16);
  Bytes ct(padded.size()), back(padded.size());
  const int re = rijndael_padEncrypt(&cs, &ek, pt.data(), static_cast<int>(pt.size()), ct.data());
  const int rd = rijndael_padDecrypt(&cs, &dk, ct.data(), static_cast<int>(ct.size()), back.data());
  dg.add(ct);
  if (re != static_cast<int>(padded.size())) return "padded length";
  if (rd != static_cast<int>(pt.size())) return "plaintext length";
  back.resize(pt.size());
  if (back != pt) return differ("decrypt", back, pt);
#if ZYN_HAVE_NETTLE
  Bytes want(padded.size()), v = iv;
  if (mode == RIJNDAEL_MODE_ECB) {
    zyntest::nettle_aes_ecb(true, key.data(), key.size(), padded.data(), padded.size(), want.data());
  } else {
    zyntest::nettle_aes_cbc(true, key.data(), key.size(), v.data(), padded.data(), padded.size(), want.data());
  }
  if (ct != want) return differ("encrypt", ct, want);
#endif
  return "";
}

std::string des_ecb(Rng &rng, Digest &dg, int) {
  const Bytes key = rng.bytes(8), pt = rng.bytes(8);
  des_schedule ks;
  des_set_key_unchecked(key.data(), ks);
  Bytes ct(8), back(8);
  des_ecb_encrypt(pt.data(), ct.data(), ks, 1);
  des_ecb_encrypt(ct.data(), back.data(), ks, 0);
  auto w = zyntest::words_of(pt.data());
  des_encrypt(w.data(), ks, 1);
  dg.add(ct);
  if (back != pt) return differ("decrypt", back, pt);
  if (zyntest::bytes_of(w) != ct) return differ("des_encrypt", zyntest::bytes_of(w), ct);
#if ZYN_HAVE_NETTLE
  Bytes want(8);
  zyntest::nettle_des_ecb(true, key.data(), pt.data(), 8, want.data());
  if (ct != want) return differ("encrypt", ct, want);
#endif
  return "";
}

std::string tdes_ecb(Rng &rng, Digest &dg, int) {
  const Bytes key = rng.bytes(24), pt = rng.bytes(8);
  des_schedule ks[3];
  for (int i = 0; i < 3; ++i) des_set_key_unchecked(key.data() + 8 * i, ks[i]);
  auto w = zyntest::words_of(pt.data());
  des_encrypt3(w.data(), ks[0], ks[1], ks[2]);
  const Bytes ct = zyntest::bytes_of(w);
  des_decrypt3(w.data(), ks[0], ks[1], ks[2]);
  dg.add(ct);
  if (zyntest::bytes_of(w) != pt) return differ("decrypt", zyntest::bytes_of(w), pt);
#if ZYN_HAVE_NETTLE
  Bytes want(8);
  zyntest::nettle_des3_ecb(true, key.data(), pt.data(), 8, want.data());
  if (ct != want) return differ("encrypt", ct, want);
#endif
  return "";
}

// CBC over any length: a final partial block is zero-filled on encryption,
// and decryption writes only the message length.
std::string des_cbc_case(Rng &rng, Digest &dg, bool triple) {
  const Bytes key = rng.bytes(triple ? 24 : 8), iv = rng.bytes(8);
  const Bytes pt = rng.bytes(static_cast<size_t>(rng.below(81)));
  const int len = static_cast<int>(pt.size());
  const size_t whole = (pt.size() + 7) / 8 * 8;
  des_schedule ks[3];
  for (int i = 0; i < 3; ++i) des_set_key_unchecked(key.data() + (triple ? 8 * i : 0), ks[i]);
  Bytes ct(whole), back(pt.size()), ive = iv, ivd = iv;
  if (triple) {
    des_ede3_cbc_encrypt(pt.data(), ct.data(), len, ks[0], ks[1], ks[2], ive.data(), 1);
    des_ede3_cbc_encrypt(ct.data(), back.data(), len, ks[0], ks[1], ks[2], ivd.data(), 0);
  } else {
    des_ncbc_encrypt(pt.data(), ct.data(), len, ks[0], ive.data(), 1);
    des_ncbc_encrypt(ct.data(), back.data(), len, ks[0], ivd.data(), 0);
  }
  dg.add(ct);
  dg.add(ive);
  if (back != pt) return differ("decrypt", back, pt);
  if (ivd != ive) return differ("decrypt IV", ivd, ive);
#if ZYN_HAVE_NETTLE
  Bytes filled = pt, want(whole), v = iv;
  filled.resize(whole, 0);
  if (triple) {
    zyntest::nettle_des3_cbc(true, key.data(), v.data(), filled.data(), whole, want.data());
  } else {
    zyntest::nettle_des_cbc(true, key.data(), v.data(), filled.data(), whole, want.data());
  }
  if (ct != want) return differ("encrypt", ct, want);
  if (ive != v) return differ("IV", ive, v);
#endif
  return "";
}
std::string des_cbc(Rng &r, Digest &d, int) { return des_cbc_case(r, d, false); }
std::string tdes_cbc(Rng &r, Digest &d, int) { return des_cbc_case(r, d, true); }

// Up to three cuts at random positions, as update sizes.
std::vector<size_t> random_sizes(Rng &rng, size_t len) {
  std::vector<size_t> sizes;
  size_t at = 0, pos = 0;
  for (int i = rng.below(4); i > 0; --i) {
    at += static_cast<size_t>(rng.below(static_cast<int>(len) + 1));
    const size_t end = at < len ? at : len;
    sizes.push_back(end - pos);
    pos = end;
  }
  return sizes;
}

// Update sizes that cover len bytes: pieces of 0 to m bytes, m drawn from
// 1 to len + 1 (so from one byte at a time to one update), zero-length
// updates included.
std::vector<size_t> random_grouping(Rng &rng, size_t len) {
  const int m = 1 + rng.below(static_cast<int>(len) + 1);
  std::vector<size_t> sizes;
  for (size_t done = 0; done < len;) {
    const size_t n = static_cast<size_t>(rng.below(m + 1));
    sizes.push_back(n);
    done += n;
  }
  return sizes;
}

// No update sizes: the whole message in one update.
std::vector<size_t> one_update(Rng &, size_t) { return {}; }

// Encrypts pt through env in updates of group(rng, its length), then
// decrypts the ciphertext, *ct, in updates of group(rng, its length); the
// ciphertext goes into the digest.  Returns "" or what failed.
std::string round_trip(Rng &rng, Digest &dg, const CIPHER_Environ *env, const Bytes &key,
                       const Bytes &iv, const Bytes &pt,
                       std::vector<size_t> (*group)(Rng &, size_t), Bytes *ct) {
  const zyntest::Streamed e =
      zyntest::stream(env, key.data(), iv.data(), 1, pt, group(rng, pt.size()));
  if (!e.ok) return "encrypt failed";
  *ct = e.out;
  const zyntest::Streamed d =
      zyntest::stream(env, key.data(), iv.data(), 0, *ct, group(rng, ct->size()));
  if (!d.ok) return "decrypt refused";
  dg.add(*ct);
  if (d.out != pt) return differ("decrypt", d.out, pt);
  return "";
}

// CBC over whole messages through DES_Environ and DES3_Environ, in random
// pieces (the chain runs on): plain CBC over the padded message.
std::string des_descriptors(Rng &rng, Digest &dg, int) {
  const bool triple = rng.below(2) != 0;
  const CIPHER_Environ *env = triple ? DES3_Environ() : DES_Environ();
  const Bytes key = rng.bytes(triple ? 24 : 8), iv = rng.bytes(8);
  const Bytes pt = rng.bytes(static_cast<size_t>(rng.below(81)));
  Bytes ct;
  const std::string err = round_trip(rng, dg, env, key, iv, pt, random_sizes, &ct);
  if (!err.empty()) return err;
#if ZYN_HAVE_NETTLE
  const Bytes padded = pkcs7(pt, 8);
  Bytes want(padded.size()), v = iv;
  if (triple) {
    zyntest::nettle_des3_cbc(true, key.data(), v.data(), padded.data(), padded.size(), want.data());
  } else {
    zyntest::nettle_des_cbc(true, key.data(), v.data(), padded.data(), padded.size(), want.data());
  }
  if (ct != want) return differ("encrypt", ct, want);
#endif
  return "";
}

// The AES descriptors with one update and a final: the update's whole
// blocks are one CBC chain from the IV, the padded last block a chain of
// its own from the IV again (ECB: the padded message).
std::string aes_descriptors(Rng &rng, Digest &dg, int) {
  static const CIPHER_Environ *(*const envs[])() = {AES128_Environ, AES192_Environ,
                                                   AES256_Environ, AES128_ECB_Environ};
  const int which = rng.below(4);
  const CIPHER_Environ *env = envs[which]();
  const Bytes key = rng.bytes(static_cast<size_t>(env->key_len)), iv = rng.bytes(16);
  const Bytes pt = rng.bytes(static_cast<size_t>(rng.below(81)));
  Bytes ct;
  const std::string err = round_trip(rng, dg, env, key, iv, pt, one_update, &ct);
  if (!err.empty()) return err;
#if ZYN_HAVE_NETTLE
  const Bytes padded = pkcs7(pt, 16);
  Bytes want(padded.size());
  if (which == 3) {
    zyntest::nettle_aes_ecb(true, key.data(), key.size(), padded.data(), padded.size(), want.data());
  } else {
    const size_t head = padded.size() - 16;
    Bytes v = iv;
    zyntest::nettle_aes_cbc(true, key.data(), key.size(), v.data(), padded.data(), head, want.data());
    v = iv;
    zyntest::nettle_aes_cbc(true, key.data(), key.size(), v.data(), padded.data() + head, 16, want.data() + head);
  }
  if (ct != want) return differ("encrypt", ct, want);
#endif
  return "";
}

// The chained AES descriptors, case i a message of i mod 301 bytes (every
// length from 0 to 300 six or seven times), encrypted in one random
// grouping and decrypted in another: CBC over the PKCS #7 padded message
// from the IV, and the message back.
std::string aes_chained_descriptors(Rng &rng, Digest &dg, int i) {
  static const CIPHER_Environ *(*const envs[])() = {
      AES128_CHAINED_Environ, AES192_CHAINED_Environ, AES256_CHAINED_Environ};
  const CIPHER_Environ *env = envs[rng.below(3)]();
  const Bytes key = rng.bytes(static_cast<size_t>(env->key_len)), iv = rng.bytes(16);
  const Bytes pt = rng.bytes(static_cast<size_t>(i % 301));
  Bytes ct;
  const std::string err = round_trip(rng, dg, env, key, iv, pt, random_grouping, &ct);
  if (!err.empty()) return err;
#if ZYN_HAVE_NETTLE
  const Bytes padded = pkcs7(pt, 16);
  Bytes want(padded.size()), v = iv;
  zyntest::nettle_aes_cbc(true, key.data(), key.size(), v.data(), padded.data(), padded.size(),
                          want.data());
  if (ct != want) return differ("encrypt", ct, want);
#endif
  return "";
}

// run: case i of the family (most families draw everything from the
// generator and do not use i).
struct Family {
  const char *name;
  uint64_t seed;
  std::string (*run)(Rng &, Digest &, int i);
};
const Family kFamilies[] = {
    {"aes_block", 0x5eed0001, aes_block},
    {"rijndael_ecb", 0x5eed0002, rijndael_ecb},
    {"rijndael_cbc", 0x5eed0003, rijndael_cbc},
    {"rijndael_pad", 0x5eed0004, rijndael_pad},
    {"des_ecb", 0x5eed0005, des_ecb},
    {"tdes_ecb", 0x5eed0006, tdes_ecb},
    {"des_cbc", 0x5eed0007, des_cbc},
    {"tdes_cbc", 0x5eed0008, tdes_cbc},
    {"des_descriptors", 0x5eed0009, des_descriptors},
    {"aes_descriptors", 0x5eed000a, aes_descriptors},
    {"aes_chained_descriptors", 0x5eed000b, aes_chained_descriptors},
};

const char *digest_path() {
  const char *env = std::getenv("ZYN_DIGESTS");
  return env != nullptr ? env : ZYN_DIGESTS;
}

std::map<std::string, std::string> read_digests() {
  std::map<std::string, std::string> m;
  std::ifstream in(digest_path());
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string name, cases, hex;
    if (ls >> name >> cases >> hex) m[name + "/" + cases] = hex;
  }
  return m;
}

void write_digest(const std::string &name, const std::string &hex) {
  auto m = read_digests();
  m[name + "/" + std::to_string(kCases)] = hex;
  std::ofstream out(digest_path());
  out << "# Digest (FNV-1a 64) of all outputs of each family of\n"
         "# test_differential.cpp: family, cases, digest.  Recorded\n"
         "# natively with every case equal to Nettle; regenerate with\n"
         "#   ZYN_WRITE_DIGESTS=1 build/native/tests/test_differential\n";
  for (const auto &kv : m) {
    const auto slash = kv.first.find('/');
    out << kv.first.substr(0, slash) << ' ' << kv.first.substr(slash + 1) << ' '
        << kv.second << '\n';
  }
}

void PrintTo(const Family &f, std::ostream *os) { *os << f.name; }

class Differential : public ::testing::TestWithParam<Family> {};

TEST_P(Differential, MatchesNettleAndRecordedDigest) {
  const Family &f = GetParam();
  Rng rng(f.seed);
  Digest dg;
  int failures = 0;
  for (int i = 0; i < kCases; ++i) {
    const std::string err = f.run(rng, dg, i);
    if (!err.empty()) {
      ADD_FAILURE() << f.name << " case " << i << ": " << err;
      if (++failures == 5) FAIL() << "stopping after 5 failing cases";
    }
  }
  if (failures != 0) return;
  const std::string hex = dg.hex();
  if (kHaveNettle && std::getenv("ZYN_WRITE_DIGESTS") != nullptr) {
    write_digest(f.name, hex);
  }
  const auto digests = read_digests();
  const auto it = digests.find(std::string(f.name) + "/" + std::to_string(kCases));
  ASSERT_NE(it, digests.end()) << "no recorded digest for " << f.name << " in "
                               << digest_path() << "; this build gives " << hex;
  EXPECT_EQ(hex, it->second)
      << f.name << ": outputs differ from those recorded natively"
      << (kHaveNettle ? " (every case still equals Nettle: if the case generator "
                        "changed on purpose, regenerate the digests)"
                      : "");
#if !ZYN_CROSS_BUILD
  // Natively Nettle is the independent half of this test.
  EXPECT_TRUE(kHaveNettle) << "Nettle not found at configure time: install nettle-dev "
                              "(pkg-config nettle) and configure again; "
                           << kCases << " " << f.name
                           << " cases were checked against the recorded digest only";
#endif
}

INSTANTIATE_TEST_SUITE_P(Families, Differential, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family> &p) {
                           return std::string(p.param.name);
                         });

}  // namespace
