// SPDX-License-Identifier: MIT
// Threads: kThreads threads share prepared Rijndael key and cipher
// instances, DES schedules and the descriptors; each runs its own contexts
// over the work items kIterations times.  Every result must equal the one
// computed single-threaded beforehand.  Then the self-test in every thread
// at once.  Run under ThreadSanitizer by the tsan preset, where any data
// race fails the test.
#include <gtest/gtest.h>
#include <zyncipher/cipher.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bytes.hpp"
#include "tests/support/descriptors.hpp"
#include "tests/support/stream.hpp"

namespace {

using zyntest::Bytes;
constexpr int kThreads = 8;
constexpr int kIterations = 500;
constexpr int kItems = 24;

struct Shared {
  rijndael_keyState ek[3], dk[3];
  rijndael_cipherState ecb, cbc, cfb1;
  des_schedule ks[3];
  Bytes key, iv;
};

// One message through a descriptor and back, each in one update.
void add_stream(zyntest::Digest &dg, const CIPHER_Environ *env, const Shared &s,
                const Bytes &msg) {
  const zyntest::Streamed ct = zyntest::stream(env, s.key.data(), s.iv.data(), 1, msg);
  const zyntest::Streamed back = zyntest::stream(env, s.key.data(), s.iv.data(), 0, ct.out);
  dg.add(ct.out);
  dg.add(back.out);
  dg.add_u32(static_cast<uint32_t>(back.ok));
}

// Everything one work item computes, as a digest.
std::string work(const Shared &s, const Bytes &msg) {
  zyntest::Digest dg;
  const int len = static_cast<int>(msg.size());
  Bytes out(msg.size() + 16), back(msg.size() + 16);
  for (int k = 0; k < 3; ++k) {
    for (const rijndael_cipherState *c : {&s.ecb, &s.cbc, &s.cfb1}) {
      const bool cfb = c == &s.cfb1;
      const int bits = rijndael_blockEncrypt(c, &s.ek[k], msg.data(), 8 * len, out.data());
      rijndael_blockDecrypt(c, cfb ? &s.ek[k] : &s.dk[k], out.data(), bits, back.data());
      dg.add(out.data(), static_cast<size_t>(bits / 8));
      dg.add(back.data(), static_cast<size_t>(bits / 8));
    }
    const int n = rijndael_padEncrypt(&s.cbc, &s.ek[k], msg.data(), len, out.data());
    const int m = rijndael_padDecrypt(&s.cbc, &s.dk[k], out.data(), n, back.data());
    dg.add(out.data(), static_cast<size_t>(n > 0 ? n : 0));
    dg.add(back.data(), static_cast<size_t>(m > 0 ? m : 0));
  }
  des_block iv1, iv3;
  std::memcpy(iv1, s.iv.data(), 8);
  std::memcpy(iv3, s.iv.data(), 8);
  des_ncbc_encrypt(msg.data(), out.data(), len, s.ks[0], iv1, 1);
  dg.add(out.data(), (msg.size() + 7) / 8 * 8);
  des_ede3_cbc_encrypt(msg.data(), out.data(), len, s.ks[0], s.ks[1], s.ks[2], iv3, 1);
  dg.add(out.data(), (msg.size() + 7) / 8 * 8);
  // des_set_key reads the shared des_check_key flag.
  des_schedule own;
  dg.add_u32(static_cast<uint32_t>(des_set_key(s.key.data(), own)));
  for (int i = 0; i < 32; ++i) dg.add_u32(own[i]);
  for (const zyntest::Descriptor &d : zyntest::kDescriptors) add_stream(dg, d.environ(), s, msg);
  return dg.hex();
}

TEST(Threads, SharedRecordsGiveSingleThreadedResults) {
  zyntest::Rng rng(0x7468726561647321u);
  Shared s;
  s.key = rng.bytes(32);
  s.iv = rng.bytes(16);
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(rijndael_makeKey(&s.ek[k], 0, 128 + 64 * k, s.key.data()), 0);
    ASSERT_EQ(rijndael_makeKey(&s.dk[k], 1, 128 + 64 * k, s.key.data()), 0);
    des_set_key_unchecked(s.key.data() + 8 * k, s.ks[k]);
  }
  ASSERT_EQ(rijndael_cipherInit(&s.ecb, RIJNDAEL_MODE_ECB, s.iv.data()), 1);
  ASSERT_EQ(rijndael_cipherInit(&s.cbc, RIJNDAEL_MODE_CBC, s.iv.data()), 1);
  ASSERT_EQ(rijndael_cipherInit(&s.cfb1, RIJNDAEL_MODE_CFB1, s.iv.data()), 1);
  std::vector<Bytes> items;
  std::vector<std::string> expected;
  for (int i = 0; i < kItems; ++i) {
    items.push_back(rng.bytes(static_cast<size_t>(rng.below(70))));
    expected.push_back(work(s, items.back()));
  }

  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([&, t] {
      for (int it = 0; it < kIterations; ++it) {
        const size_t i = static_cast<size_t>((t * 7 + it) % kItems);
        if (work(s, items[i]) != expected[i]) ++mismatches[static_cast<size_t>(t)];
      }
    });
  }
  for (auto &th : pool) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0)
        << "thread " << t << " of " << kThreads << ", " << kIterations << " iterations";
  }
}

// The self-test in every thread at once, as firmware may run it from any
// task: each run on its own stack, with nothing shared to race on.
TEST(Threads, SelfTestInEveryThread) {
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([&, t] {
      for (int it = 0; it < 20; ++it) {
        if (zyncipher_selftest() != ZYNCIPHER_SELFTEST_OK) ++failures[static_cast<size_t>(t)];
      }
    });
  }
  for (auto &th : pool) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[static_cast<size_t>(t)], 0) << "thread " << t << " of " << kThreads;
  }
}

}  // namespace
