// SPDX-License-Identifier: MIT
// DES-CBC and triple-DES-CBC framing (NIST SP 800-38A CBC, with a
// zero-filled final block): partial final blocks in both directions, the IV
// carried between calls, in-place use at every length.  Buffers are sized
// exactly as the routines may touch, so AddressSanitizer sees any overrun.
#include <gtest/gtest.h>
#include <zyncipher/des.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/support/des_support.hpp"
#include "tests/support/bytes.hpp"

using zyntest::Bytes;
using zyntest::hex;
using zyntest::Schedule;
using zyntest::to_hex;

namespace {

const Bytes kKey1 = hex("0123456789abcdef");
const Bytes kKey2 = hex("23456789abcdef01");
const Bytes kKey3 = hex("456789abcdef0123");
const Bytes kIv = hex("1234567890abcdef");

using Cbc = std::function<void(const uint8_t *, uint8_t *, int32_t, uint8_t *,
                               int)>;

struct Routine {
  const char *name;
  Cbc run;
  // One block through the matching ECB transform, for reference results.
  std::function<void(const uint8_t *, uint8_t *, int)> block;
};

const Schedule &s1() {
  static const Schedule s(kKey1.data());
  return s;
}
const Schedule &s2() {
  static const Schedule s(kKey2.data());
  return s;
}
const Schedule &s3() {
  static const Schedule s(kKey3.data());
  return s;
}

const Routine kRoutines[] = {
    {"des_ncbc_encrypt",
     [](const uint8_t *in, uint8_t *out, int32_t n, uint8_t *iv, int enc) {
       des_ncbc_encrypt(in, out, n, s1().ks, iv, enc);
     },
     [](const uint8_t *in, uint8_t *out, int enc) {
       des_ecb_encrypt(in, out, s1().ks, enc);
     }},
    {"des_ede3_cbc_encrypt",
     [](const uint8_t *in, uint8_t *out, int32_t n, uint8_t *iv, int enc) {
       des_ede3_cbc_encrypt(in, out, n, s1().ks, s2().ks, s3().ks, iv, enc);
     },
     [](const uint8_t *in, uint8_t *out, int enc) {
       auto w = zyntest::words_of(in);
       if (enc) {
         des_encrypt3(w.data(), s1().ks, s2().ks, s3().ks);
       } else {
         des_decrypt3(w.data(), s1().ks, s2().ks, s3().ks);
       }
       const Bytes b = zyntest::bytes_of(w);
       std::memcpy(out, b.data(), 8);
     }},
};

size_t rounded(size_t n) { return (n + 7) / 8 * 8; }

// CBC built from single blocks: the message zero-filled to whole blocks.
Bytes reference_encrypt(const Routine &r, const Bytes &msg) {
  Bytes padded = msg;
  padded.resize(rounded(msg.size()), 0);
  Bytes out(padded.size()), chain = kIv;
  for (size_t b = 0; b < padded.size(); b += 8) {
    uint8_t x[8];
    for (int i = 0; i < 8; ++i) x[i] = static_cast<uint8_t>(padded[b + i] ^ chain[i]);
    r.block(x, out.data() + b, 1);
    chain.assign(out.begin() + static_cast<long>(b), out.begin() + static_cast<long>(b) + 8);
  }
  return out;
}

TEST(DesCbc, LengthZeroTouchesNothing) {
  for (const auto &r : kRoutines) {
    for (int enc : {1, 0}) {
      Bytes iv = kIv;
      uint8_t out[8];
      std::memset(out, 0x5c, sizeof out);
      r.run(nullptr, out, 0, iv.data(), enc);
      EXPECT_EQ(to_hex(kIv), to_hex(iv)) << r.name << " enc " << enc;
      for (uint8_t b : out) EXPECT_EQ(0x5c, b) << r.name << " enc " << enc;
    }
  }
}

TEST(DesCbc, FiveBytes) {
  for (const auto &r : kRoutines) {
    const Bytes msg = hex("48656c6c6f");  // read exactly: a 5-byte buffer
    Bytes iv = kIv, out(8);
    r.run(msg.data(), out.data(), 5, iv.data(), 1);
    // The block is the 5 bytes and three zeros, XORed with the IV.
    Bytes block = hex("48656c6c6f000000");
    for (int i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(block[i] ^ kIv[i]);
    uint8_t want[8];
    r.block(block.data(), want, 1);
    EXPECT_EQ(to_hex(want, 8), to_hex(out)) << r.name;
    EXPECT_EQ(to_hex(want, 8), to_hex(iv)) << r.name << " IV";

    // Decrypting those 8 bytes with length 5 writes 5 bytes.
    Bytes back(5);
    iv = kIv;
    r.run(out.data(), back.data(), 5, iv.data(), 0);
    EXPECT_EQ(to_hex(msg), to_hex(back)) << r.name;
    EXPECT_EQ(to_hex(out), to_hex(iv)) << r.name << " IV after decrypt";
  }
}

TEST(DesCbc, SixteenBytesRoundTrip) {
  for (const auto &r : kRoutines) {
    const Bytes msg = hex("00112233445566778899aabbccddeeff");
    Bytes iv = kIv, c(16), p(16);
    r.run(msg.data(), c.data(), 16, iv.data(), 1);
    EXPECT_EQ(to_hex(c).substr(16), to_hex(iv)) << r.name;
    iv = kIv;
    r.run(c.data(), p.data(), 16, iv.data(), 0);
    EXPECT_EQ(to_hex(msg), to_hex(p)) << r.name;
    EXPECT_EQ(to_hex(c).substr(16), to_hex(iv)) << r.name;
  }
}

// Every length from 0 to 25, both directions: the result is block-wise CBC
// of the zero-filled message, in place equals out of place, and the IV is
// the last ciphertext block.
TEST(DesCbc, EveryLengthInAndOutOfPlace) {
  zyntest::Rng rng(25);
  for (const auto &r : kRoutines) {
    for (size_t len = 0; len <= 25; ++len) {
      const auto n = static_cast<int32_t>(len);
      const Bytes msg = rng.bytes(len);
      const Bytes want = reference_encrypt(r, msg);
      const std::string want_iv = len ? to_hex(want).substr(2 * (want.size() - 8)) : to_hex(kIv);

      Bytes iv = kIv, c(rounded(len));
      r.run(msg.data(), c.data(), n, iv.data(), 1);
      EXPECT_EQ(to_hex(want), to_hex(c)) << r.name << " length " << len;
      EXPECT_EQ(want_iv, to_hex(iv)) << r.name << " length " << len;

      Bytes buf = msg;
      buf.resize(rounded(len));
      iv = kIv;
      r.run(buf.data(), buf.data(), n, iv.data(), 1);
      EXPECT_EQ(to_hex(want), to_hex(buf)) << r.name << " in place, length " << len;
      EXPECT_EQ(want_iv, to_hex(iv)) << r.name << " in place, length " << len;

      Bytes p(len);
      iv = kIv;
      r.run(c.data(), p.data(), n, iv.data(), 0);
      EXPECT_EQ(to_hex(msg), to_hex(p)) << r.name << " decrypt, length " << len;
      EXPECT_EQ(want_iv, to_hex(iv)) << r.name << " decrypt, length " << len;

      buf = c;
      iv = kIv;
      r.run(buf.data(), buf.data(), n, iv.data(), 0);
      EXPECT_EQ(to_hex(msg), to_hex(Bytes(buf.begin(), buf.begin() + n)))
          << r.name << " decrypt in place, length " << len;
      EXPECT_EQ(to_hex(c).substr(2 * len), to_hex(buf).substr(2 * len))
          << r.name << " decrypt in place wrote past length " << len;
      EXPECT_EQ(want_iv, to_hex(iv)) << r.name << " decrypt in place, length " << len;
    }
  }
}

// A message split at any block boundary, the IV carried over, chains as
// one call; after a partial final block, a further call chains from it.
TEST(DesCbc, SplitCallsChain) {
  zyntest::Rng rng(38);
  const Bytes msg = rng.bytes(40);
  for (const auto &r : kRoutines) {
    for (int enc : {1, 0}) {
      Bytes whole(40), iv = kIv;
      r.run(msg.data(), whole.data(), 40, iv.data(), enc);
      for (int32_t cut = 0; cut <= 40; cut += 8) {
        Bytes parts(40), civ = kIv;
        r.run(msg.data(), parts.data(), cut, civ.data(), enc);
        r.run(msg.data() + cut, parts.data() + cut, 40 - cut, civ.data(), enc);
        EXPECT_EQ(to_hex(whole), to_hex(parts))
            << r.name << " enc " << enc << " cut " << cut;
        EXPECT_EQ(to_hex(iv), to_hex(civ))
            << r.name << " enc " << enc << " cut " << cut;
      }
    }
    // 24 bytes in one call equal 8 then 16.
    Bytes one(24), two(24), iv1 = kIv, iv2 = kIv;
    r.run(msg.data(), one.data(), 24, iv1.data(), 1);
    r.run(msg.data(), two.data(), 8, iv2.data(), 1);
    r.run(msg.data() + 8, two.data() + 8, 16, iv2.data(), 1);
    EXPECT_EQ(to_hex(one), to_hex(two)) << r.name;
    EXPECT_EQ(to_hex(iv1), to_hex(iv2)) << r.name;

    // 13 bytes (partial end), then 8 more chained from the IV it left.
    Bytes first(16), second(8), iv = kIv;
    r.run(msg.data(), first.data(), 13, iv.data(), 1);
    EXPECT_EQ(to_hex(first).substr(16), to_hex(iv)) << r.name;
    r.run(msg.data() + 13, second.data(), 8, iv.data(), 1);
    Bytes x(8);
    for (int i = 0; i < 8; ++i) x[i] = static_cast<uint8_t>(msg[13 + i] ^ first[8 + i]);
    uint8_t want[8];
    r.block(x.data(), want, 1);
    EXPECT_EQ(to_hex(want, 8), to_hex(second)) << r.name;
  }
}

TEST(DesCbc, TripleWithOneKeyIsSingle) {
  zyntest::Rng rng(3);
  for (size_t len = 0; len <= 25; ++len) {
    const auto n = static_cast<int32_t>(len);
    const Bytes msg = rng.bytes(rounded(len));
    for (int enc : {1, 0}) {
      const size_t out_len = enc ? rounded(len) : len;
      Bytes a(out_len), b(out_len), iva = kIv, ivb = kIv;
      des_ncbc_encrypt(msg.data(), a.data(), n, s1().ks, iva.data(), enc);
      des_ede3_cbc_encrypt(msg.data(), b.data(), n, s1().ks, s1().ks, s1().ks,
                           ivb.data(), enc);
      EXPECT_EQ(to_hex(a), to_hex(b)) << "length " << len << " enc " << enc;
      EXPECT_EQ(to_hex(iva), to_hex(ivb)) << "length " << len << " enc " << enc;
    }
  }
}

// Buffers at odd addresses: no alignment is assumed anywhere.
TEST(DesCbc, UnalignedBuffers) {
  zyntest::Rng rng(5);
  const Bytes msg = rng.bytes(32);
  for (const auto &r : kRoutines) {
    Bytes want(32), iv = kIv;
    r.run(msg.data(), want.data(), 32, iv.data(), 1);
    for (size_t off = 1; off < 4; ++off) {
      Bytes in(33 + off), out(33 + off), ivbuf(8 + off);
      std::memcpy(in.data() + off, msg.data(), 32);
      std::memcpy(ivbuf.data() + off, kIv.data(), 8);
      r.run(in.data() + off, out.data() + off, 32, ivbuf.data() + off, 1);
      EXPECT_EQ(to_hex(want), to_hex(out.data() + off, 32)) << r.name << " offset " << off;
      EXPECT_EQ(to_hex(iv), to_hex(ivbuf.data() + off, 8)) << r.name << " offset " << off;
    }
  }
}

}  // namespace
