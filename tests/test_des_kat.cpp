// SPDX-License-Identifier: MIT
// Known answers through every DES entry point: the NIST CAVP TDES files of
// python3-cryptography-vectors (the SP 800-17 known-answer tests, with three
// equal keys, and the multi-block message tests with one, two and three
// keys), and the examples printed in FIPS 81 and SP 800-17.  Every record,
// ECB or CBC, runs through every routine that can compute it.
#include <gtest/gtest.h>
#include <zyncipher/des.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/des_support.hpp"
#include "tests/support/vectors.hpp"

using zyntest::Bytes;
using zyntest::hex;
using zyntest::Schedule;
using zyntest::to_hex;

namespace {

// One known answer in one direction.
struct Known {
  bool cbc;
  Bytes keys[3];  // K1, K2, K3 (the same key three times for single DES)
  Bytes iv;       // CBC only
  Bytes in, out;
  bool enc;
  std::string where;
};

bool one_key(const Known &k) { return k.keys[0] == k.keys[1] && k.keys[1] == k.keys[2]; }

// A routine over the whole message; iv is updated by the CBC routines.
struct Route {
  const char *name;
  bool cbc;
  bool single_des;  // needs K1 = K2 = K3
  void (*run)(const Schedule (&s)[3], Bytes &iv, const Bytes &in, Bytes &out, int enc);
};

// ECB routines go block by block.
template <class Block>
void each_block(const Bytes &in, Bytes &out, Block block) {
  out.assign(in.size(), 0);
  for (size_t b = 0; b + 8 <= in.size(); b += 8) block(in.data() + b, out.data() + b);
}

// ECB through a routine on the two-word block form.
template <class Op>
void words_ecb(const Bytes &in, Bytes &out, Op op) {
  each_block(in, out, [op](const uint8_t *i, uint8_t *o) {
    auto w = zyntest::words_of(i);
    op(w.data());
    const Bytes b = zyntest::bytes_of(w);
    std::copy(b.begin(), b.end(), o);
  });
}

const Route kRoutes[] = {
    {"des_ecb_encrypt", false, true,
     [](const Schedule (&s)[3], Bytes &, const Bytes &in, Bytes &out, int enc) {
       each_block(in, out, [&](const uint8_t *i, uint8_t *o) { des_ecb_encrypt(i, o, s[0].ks, enc); });
     }},
    {"des_encrypt", false, true,
     [](const Schedule (&s)[3], Bytes &, const Bytes &in, Bytes &out, int enc) {
       words_ecb(in, out, [&](uint32_t *w) { des_encrypt(w, s[0].ks, enc); });
     }},
    {"des_encrypt3 / des_decrypt3", false, false,
     [](const Schedule (&s)[3], Bytes &, const Bytes &in, Bytes &out, int enc) {
       words_ecb(in, out, [&](uint32_t *w) {
         if (enc) {
           des_encrypt3(w, s[0].ks, s[1].ks, s[2].ks);
         } else {
           des_decrypt3(w, s[0].ks, s[1].ks, s[2].ks);
         }
       });
     }},
    {"des_ncbc_encrypt", true, true,
     [](const Schedule (&s)[3], Bytes &iv, const Bytes &in, Bytes &out, int enc) {
       out.assign(in.size(), 0);
       des_ncbc_encrypt(in.data(), out.data(), static_cast<int32_t>(in.size()), s[0].ks,
                        iv.data(), enc);
     }},
    {"des_ede3_cbc_encrypt", true, false,
     [](const Schedule (&s)[3], Bytes &iv, const Bytes &in, Bytes &out, int enc) {
       out.assign(in.size(), 0);
       des_ede3_cbc_encrypt(in.data(), out.data(), static_cast<int32_t>(in.size()), s[0].ks,
                            s[1].ks, s[2].ks, iv.data(), enc);
     }},
    {"des_ede3_cbc_encrypt in place", true, false,
     [](const Schedule (&s)[3], Bytes &iv, const Bytes &in, Bytes &out, int enc) {
       out = in;
       des_ede3_cbc_encrypt(out.data(), out.data(), static_cast<int32_t>(out.size()), s[0].ks,
                            s[1].ks, s[2].ks, iv.data(), enc);
     }},
};

// Runs k through every route that can compute it: the output, and for CBC
// the IV, which must come back as the last ciphertext block.
void check(const Known &k) {
  const Schedule s[3] = {Schedule(k.keys[0].data()), Schedule(k.keys[1].data()),
                         Schedule(k.keys[2].data())};
  const Bytes &ct = k.enc ? k.out : k.in;
  const Bytes last(ct.end() - 8, ct.end());
  int routes = 0;
  for (const Route &r : kRoutes) {
    if (r.cbc != k.cbc || (r.single_des && !one_key(k))) continue;
    ++routes;
    Bytes iv = k.iv, out;
    r.run(s, iv, k.in, out, k.enc ? 1 : 0);
    EXPECT_EQ(to_hex(k.out), to_hex(out)) << k.where << " " << r.name;
    if (k.cbc) {
      EXPECT_EQ(to_hex(last), to_hex(iv)) << k.where << " " << r.name << " IV";
    }
  }
  EXPECT_GT(routes, 0) << k.where;
}

TEST(DesKat, CavpFiles) {
  const char *const kNames[] = {"varkey", "vartext", "permop", "subtab", "invperm",
                                "MMT1",   "MMT2",    "MMT3"};
  for (const bool cbc : {false, true}) {
    for (const char *name : kNames) {
      const std::string path = zyntest::cavp_file(std::string("ciphers/3DES/") +
                                                  (cbc ? "CBC/TCBC" : "ECB/TECB") + name + ".rsp");
      ASSERT_TRUE(zyntest::have_cavp_file(path));
      const auto recs = zyntest::read_rsp(path);
      size_t enc = 0, dec = 0;
      for (size_t i = 0; i < recs.size(); ++i) {
        const zyntest::RspRecord &r = recs[i];
        Known k;
        k.cbc = cbc;
        k.enc = r.section == "ENCRYPT";
        (k.enc ? enc : dec)++;
        for (int j = 0; j < 3; ++j) {
          k.keys[j] = r.has("KEYs") ? r.bytes("KEYs") : r.bytes("KEY" + std::to_string(j + 1));
        }
        if (cbc) k.iv = r.bytes("IV");
        k.in = r.bytes(k.enc ? "PLAINTEXT" : "CIPHERTEXT");
        k.out = r.bytes(k.enc ? "CIPHERTEXT" : "PLAINTEXT");
        k.where = "record " + std::to_string(i) + " " + r.where();
        check(k);
      }
      EXPECT_GT(enc, 0u) << path;
      EXPECT_GT(dec, 0u) << path;
    }
  }
}

// Examples printed in the standards themselves, independent of the files,
// in both directions.
TEST(DesKat, StandardExamples) {
  struct Example {
    bool cbc;
    const char *key, *iv, *plain, *cipher;
    const char *src;
  };
  const Example examples[] = {
      {true, "0123456789abcdef", "1234567890abcdef",
       "4e6f77206973207468652074696d6520666f7220616c6c20",
       "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6",
       "FIPS 81 CBC example, \"Now is the time for all \""},
      {true, "0101010101010101", "0000000000000000", "8000000000000000", "95f8a5e5dd31d900",
       "SP 800-17 variable plaintext KAT, first entry"},
      {true, "8001010101010101", "0000000000000000", "0000000000000000", "95a8d72813daa94d",
       "SP 800-17 variable key KAT, first entry"},
      {true, "0101010101010101", "95f8a5e5dd31d900", "0000000000000000", "8000000000000000",
       "SP 800-17 inverse permutation KAT via the IV"},
      {false, "0123456789abcdef", "", "4e6f77206973207468652074696d6520666f7220616c6c20",
       "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53", "FIPS 81 ECB example"},
  };
  for (size_t i = 0; i < std::size(examples); ++i) {
    const Example &e = examples[i];
    for (const bool enc : {true, false}) {
      Known k;
      k.cbc = e.cbc;
      k.keys[0] = k.keys[1] = k.keys[2] = hex(e.key);
      k.iv = hex(e.iv);
      k.in = hex(enc ? e.plain : e.cipher);
      k.out = hex(enc ? e.cipher : e.plain);
      k.enc = enc;
      k.where = "case " + std::to_string(i) + " (" + e.src + (enc ? ", encrypt)" : ", decrypt)");
      check(k);
    }
  }
}

}  // namespace
