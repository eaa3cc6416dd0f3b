// Known answers: the NIST CAVP TDES files (the SP 800-17 known-answer tests
// with three equal keys, and the multi-block message tests) read at test
// time, plus the FIPS 81 examples, through every DES entry point.
#include <gtest/gtest.h>
#include <zyncipher/des.h>

#include <string>
#include <vector>

#include "support/des_util.hpp"
#include "support/vectors.hpp"

using zyntest::Bytes;
using zyntest::hex;
using zyntest::RspRecord;
using zyntest::Schedule;
using zyntest::to_hex;

namespace {

std::string tdes_dir(const char *mode) {
  return zyntest::cavp_dir() + "/ciphers/3DES/" + mode + "/";
}

// Reads a file and checks that it has both directions.
std::vector<RspRecord> load(const std::string &path) {
  auto recs = zyntest::read_rsp(path);
  size_t enc = 0, dec = 0;
  for (const auto &r : recs) (r.section == "ENCRYPT" ? enc : dec)++;
  EXPECT_GT(enc, 0u) << path;
  EXPECT_GT(dec, 0u) << path;
  return recs;
}

// The record's input and expected output for its direction.
struct Io {
  Bytes in, out;
  bool enc;
};
Io io_of(const RspRecord &r) {
  const bool enc = r.section == "ENCRYPT";
  return {r.bytes(enc ? "PLAINTEXT" : "CIPHERTEXT"),
          r.bytes(enc ? "CIPHERTEXT" : "PLAINTEXT"), enc};
}

// The last ciphertext block: what the IV holds after a CBC call.
Bytes last_cipher_block(const Io &io) {
  const Bytes &c = io.enc ? io.out : io.in;
  return Bytes(c.end() - 8, c.end());
}

const char *const kKatFiles[] = {"varkey", "vartext", "permop", "subtab",
                                 "invperm"};

// SP 800-17 tests, single DES: des_ecb_encrypt, des_encrypt on words, and
// des_encrypt3 / des_decrypt3 with the key three times.
TEST(DesKat, EcbKnownAnswers) {
  for (const char *name : kKatFiles) {
    const std::string path = tdes_dir("ECB") + "TECB" + name + ".rsp";
    ZYN_REQUIRE_FILE(path);
    const auto recs = load(path);
    for (size_t i = 0; i < recs.size(); ++i) {
      const auto &r = recs[i];
      const Io io = io_of(r);
      Schedule s(r.bytes("KEYs").data());
      uint8_t out[8];
      des_ecb_encrypt(io.in.data(), out, s.ks, io.enc);
      EXPECT_EQ(to_hex(io.out), to_hex(out, 8))
          << "case " << i << " " << r.where() << " des_ecb_encrypt";

      auto w = zyntest::words_of(io.in.data());
      des_encrypt(w.data(), s.ks, io.enc);
      EXPECT_EQ(to_hex(io.out), to_hex(zyntest::bytes_of(w)))
          << "case " << i << " " << r.where() << " des_encrypt";

      w = zyntest::words_of(io.in.data());
      if (io.enc) {
        des_encrypt3(w.data(), s.ks, s.ks, s.ks);
      } else {
        des_decrypt3(w.data(), s.ks, s.ks, s.ks);
      }
      EXPECT_EQ(to_hex(io.out), to_hex(zyntest::bytes_of(w)))
          << "case " << i << " " << r.where() << " des_encrypt3/decrypt3";
    }
  }
}

// The same tests in CBC form, through both CBC routines; the IV must come
// back as the ciphertext block.
TEST(DesKat, CbcKnownAnswers) {
  for (const char *name : kKatFiles) {
    const std::string path = tdes_dir("CBC") + "TCBC" + name + ".rsp";
    ZYN_REQUIRE_FILE(path);
    const auto recs = load(path);
    for (size_t i = 0; i < recs.size(); ++i) {
      const auto &r = recs[i];
      const Io io = io_of(r);
      Schedule s(r.bytes("KEYs").data());
      const auto n = static_cast<int32_t>(io.in.size());

      Bytes iv = r.bytes("IV"), out(io.in.size());
      des_ncbc_encrypt(io.in.data(), out.data(), n, s.ks, iv.data(), io.enc);
      EXPECT_EQ(to_hex(io.out), to_hex(out))
          << "case " << i << " " << r.where() << " des_ncbc_encrypt";
      EXPECT_EQ(to_hex(last_cipher_block(io)), to_hex(iv))
          << "case " << i << " " << r.where() << " des_ncbc_encrypt IV";

      iv = r.bytes("IV");
      des_ede3_cbc_encrypt(io.in.data(), out.data(), n, s.ks, s.ks, s.ks,
                           iv.data(), io.enc);
      EXPECT_EQ(to_hex(io.out), to_hex(out))
          << "case " << i << " " << r.where() << " des_ede3_cbc_encrypt";
      EXPECT_EQ(to_hex(last_cipher_block(io)), to_hex(iv))
          << "case " << i << " " << r.where() << " des_ede3_cbc_encrypt IV";
    }
  }
}

struct Keys {
  Schedule s1, s2, s3;
  explicit Keys(const RspRecord &r)
      : s1(r.bytes("KEY1").data()),
        s2(r.bytes("KEY2").data()),
        s3(r.bytes("KEY3").data()) {}
};

// Multi-block messages with one, two and three distinct keys, block by
// block through des_encrypt3 / des_decrypt3.
TEST(DesKat, EcbMultiBlockMessages) {
  for (int f = 1; f <= 3; ++f) {
    const std::string path = tdes_dir("ECB") + "TECBMMT" + std::to_string(f) + ".rsp";
    ZYN_REQUIRE_FILE(path);
    const auto recs = load(path);
    for (size_t i = 0; i < recs.size(); ++i) {
      const auto &r = recs[i];
      const Io io = io_of(r);
      const Keys k(r);
      Bytes out;
      for (size_t b = 0; b < io.in.size(); b += 8) {
        auto w = zyntest::words_of(io.in.data() + b);
        if (io.enc) {
          des_encrypt3(w.data(), k.s1.ks, k.s2.ks, k.s3.ks);
        } else {
          des_decrypt3(w.data(), k.s1.ks, k.s2.ks, k.s3.ks);
        }
        const Bytes blk = zyntest::bytes_of(w);
        out.insert(out.end(), blk.begin(), blk.end());
      }
      EXPECT_EQ(to_hex(io.out), to_hex(out)) << "case " << i << " " << r.where();
    }
  }
}

// Multi-block messages through des_ede3_cbc_encrypt, out of place and in
// place.
TEST(DesKat, CbcMultiBlockMessages) {
  for (int f = 1; f <= 3; ++f) {
    const std::string path = tdes_dir("CBC") + "TCBCMMT" + std::to_string(f) + ".rsp";
    ZYN_REQUIRE_FILE(path);
    const auto recs = load(path);
    for (size_t i = 0; i < recs.size(); ++i) {
      const auto &r = recs[i];
      const Io io = io_of(r);
      const Keys k(r);
      const auto n = static_cast<int32_t>(io.in.size());

      Bytes iv = r.bytes("IV"), out(io.in.size());
      des_ede3_cbc_encrypt(io.in.data(), out.data(), n, k.s1.ks, k.s2.ks,
                           k.s3.ks, iv.data(), io.enc);
      EXPECT_EQ(to_hex(io.out), to_hex(out)) << "case " << i << " " << r.where();
      EXPECT_EQ(to_hex(last_cipher_block(io)), to_hex(iv))
          << "case " << i << " " << r.where() << " IV";

      iv = r.bytes("IV");
      Bytes buf = io.in;
      des_ede3_cbc_encrypt(buf.data(), buf.data(), n, k.s1.ks, k.s2.ks,
                           k.s3.ks, iv.data(), io.enc);
      EXPECT_EQ(to_hex(io.out), to_hex(buf))
          << "case " << i << " " << r.where() << " in place";
    }
  }
}

// Examples printed in the standards themselves, independent of the files.
struct Kat {
  const char *key, *iv, *plain, *cipher;
  const char *src;
};

const Kat kCbcExamples[] = {
    {"0123456789abcdef", "1234567890abcdef",
     "4e6f77206973207468652074696d6520666f7220616c6c20",
     "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6",
     "FIPS 81 CBC example, \"Now is the time for all \""},
    {"0101010101010101", "0000000000000000", "8000000000000000",
     "95f8a5e5dd31d900", "SP 800-17 variable plaintext KAT, first entry"},
    {"8001010101010101", "0000000000000000", "0000000000000000",
     "95a8d72813daa94d", "SP 800-17 variable key KAT, first entry"},
    {"0101010101010101", "95f8a5e5dd31d900", "0000000000000000",
     "8000000000000000", "SP 800-17 inverse permutation KAT via the IV"},
};

TEST(DesKat, StandardExamples) {
  for (size_t i = 0; i < std::size(kCbcExamples); ++i) {
    const auto &c = kCbcExamples[i];
    const Bytes key = hex(c.key), plain = hex(c.plain), cipher = hex(c.cipher);
    Schedule s(key.data());
    const auto n = static_cast<int32_t>(plain.size());
    Bytes iv = hex(c.iv), out(plain.size());
    des_ncbc_encrypt(plain.data(), out.data(), n, s.ks, iv.data(), 1);
    EXPECT_EQ(to_hex(cipher), to_hex(out)) << "case " << i << " (" << c.src << ")";
    iv = hex(c.iv);
    des_ncbc_encrypt(cipher.data(), out.data(), n, s.ks, iv.data(), 0);
    EXPECT_EQ(to_hex(plain), to_hex(out)) << "case " << i << " (" << c.src << ")";
  }
}

// FIPS 81 ECB example, block by block through des_ecb_encrypt.
TEST(DesKat, Fips81Ecb) {
  const Bytes key = hex("0123456789abcdef");
  const Bytes plain = hex("4e6f77206973207468652074696d6520666f7220616c6c20");
  const Bytes cipher = hex("3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53");
  Schedule s(key.data());
  for (size_t b = 0; b < plain.size(); b += 8) {
    uint8_t out[8];
    des_ecb_encrypt(plain.data() + b, out, s.ks, 1);
    EXPECT_EQ(to_hex(cipher.data() + b, 8), to_hex(out, 8)) << "block " << b / 8;
  }
}

}  // namespace
