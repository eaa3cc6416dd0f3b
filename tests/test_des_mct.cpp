// SPDX-License-Identifier: MIT
// TDES Monte Carlo tests for CBC (NIST SP 800-20 TMOVS procedure, CAVP
// files TCBCMonte1-3 in tests/vectors/cavp-mct) through
// des_ede3_cbc_encrypt.
//
// Each record gives its own keys, IV and input, so records are checked
// independently: 10,000 chained blocks per record.  By default every 4th
// record is checked (100 per direction, a few seconds under qemu-user);
// ZYNCIPHER_MCT_ALL=1 checks all 400 (about 7 s natively, 30 s emulated).  For the
// checked records the derivation of the next record's keys and inputs is
// verified too.
#include <gtest/gtest.h>
#include <zyncipher/des.h>

#include <cstdlib>
#include <string>

#include "tests/support/des_support.hpp"
#include "tests/support/vectors.hpp"

using zyntest::Bytes;
using zyntest::RspRecord;
using zyntest::to_hex;

namespace {

struct Block {
  uint8_t b[8];
};

Block block_of(const Bytes &v) {
  Block x{};
  for (int i = 0; i < 8; ++i) x.b[i] = v.at(static_cast<size_t>(i));
  return x;
}

std::string hex_of(const Block &x) { return to_hex(x.b, 8); }

Block xor_of(const Block &a, const Block &b) {
  Block x{};
  for (int i = 0; i < 8; ++i) x.b[i] = static_cast<uint8_t>(a.b[i] ^ b.b[i]);
  return x;
}

// The keys as the files print them: low bits set for odd parity.
Block odd_parity(Block k) {
  des_set_odd_parity(k.b);
  return k;
}

// Runs one record; returns the result and fills the next record's inputs.
struct Next {
  Block key[3], iv, in;
};
Block run_record(const RspRecord &r, bool enc, int keying, Next *next) {
  Block key[3] = {block_of(r.bytes("KEY1")), block_of(r.bytes("KEY2")),
                  block_of(r.bytes("KEY3"))};
  zyntest::Schedule s1(key[0].b), s2(key[1].b), s3(key[2].b);
  Block iv = block_of(r.bytes("IV"));
  Block in = block_of(r.bytes(enc ? "PLAINTEXT" : "CIPHERTEXT"));
  Block out{}, prev1{}, prev2{};  // outputs j-1 and j-2
  for (int j = 0; j < 10000; ++j) {
    const Block chain = iv;  // IV for j = 0, else the block C[j-1]
    prev2 = prev1;
    prev1 = out;
    des_ede3_cbc_encrypt(in.b, out.b, 8, s1.ks, s2.ks, s3.ks, iv.b, enc);
    // Encrypting, the next input is the previous chaining value; decrypting
    // it is the output.
    in = enc ? chain : out;
  }
  // Keys: K1 ^= out[j]; K2 ^= out[j-1] unless all keys are equal; K3 ^=
  // out[j-2] for three keys, K3 = K1 for two.
  next->key[0] = odd_parity(xor_of(key[0], out));
  next->key[1] = odd_parity(xor_of(key[1], keying == 1 ? out : prev1));
  next->key[2] = keying == 3   ? odd_parity(xor_of(key[2], prev2))
                 : keying == 2 ? next->key[0]
                               : next->key[1];
  next->iv = iv;
  next->in = in;
  return out;
}

void check_file(int keying) {
  const std::string rel = "cavp-mct/TCBCMonte" + std::to_string(keying) + ".rsp";
  ASSERT_TRUE(zyntest::have_repo_file(rel));
  const std::string path = zyntest::repo_file(rel);
  const auto recs = zyntest::read_rsp(path);
  ASSERT_EQ(800u, recs.size()) << path;
  const bool all = std::getenv("ZYNCIPHER_MCT_ALL") != nullptr;
  for (size_t i = 0; i < recs.size(); ++i) {
    const auto &r = recs[i];
    const long count = std::stol(r.at("COUNT"));
    if (!all && count % 4 != 0) continue;
    const bool enc = r.section == "ENCRYPT";
    Next next{};
    const Block out = run_record(r, enc, keying, &next);
    EXPECT_EQ(r.at(enc ? "CIPHERTEXT" : "PLAINTEXT"), hex_of(out))
        << "record " << i << " " << r.where();
    if (i + 1 < recs.size() && recs[i + 1].section == r.section) {
      const auto &n = recs[i + 1];
      EXPECT_EQ(n.at("KEY1"), hex_of(next.key[0])) << "after " << r.where();
      EXPECT_EQ(n.at("KEY2"), hex_of(next.key[1])) << "after " << r.where();
      EXPECT_EQ(n.at("KEY3"), hex_of(next.key[2])) << "after " << r.where();
      EXPECT_EQ(n.at("IV"), hex_of(next.iv)) << "after " << r.where();
      EXPECT_EQ(n.at(enc ? "PLAINTEXT" : "CIPHERTEXT"), hex_of(next.in))
          << "after " << r.where();
    }
  }
}

TEST(DesMonteCarlo, OneKey) { check_file(1); }
TEST(DesMonteCarlo, TwoKeys) { check_file(2); }
TEST(DesMonteCarlo, ThreeKeys) { check_file(3); }

}  // namespace
