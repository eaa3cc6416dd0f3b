// SPDX-License-Identifier: MIT
// The streaming front end against its model (support/frontend_model.hpp):
// every descriptor, and recording test descriptors of block sizes 1 to 16,
// encrypt messages of 0 to 40 bytes split at every position and decrypt
// ciphertext split at every position, through output buffers of exactly
// the documented room.  Counts, bytes and block-operation calls must match
// the model; the round trip must hold where the format guarantees it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/descriptors.hpp"

namespace {

using zyntest::Bytes;

// A descriptor of the library, or the recording descriptor of a block size.
struct Subject {
  std::string src;
  const zyntest::Descriptor *descriptor;  // nullptr: the recording descriptor
  int spy_bs;
};

std::vector<Subject> subjects() {
  std::vector<Subject> v;
  for (int bs : {1, 3, 8, 13, 16}) {
    v.push_back({"test descriptor, block size " + std::to_string(bs), nullptr, bs});
  }
  for (const zyntest::Descriptor &d : zyntest::kDescriptors) v.push_back({d.name, &d, 0});
  return v;
}

const CIPHER_Environ *environ_of(const Subject &s) {
  return s.descriptor != nullptr ? s.descriptor->environ() : zyntest::spy_environ(s.spy_bs);
}
std::unique_ptr<zyntest::Transform> ref(const Subject &s, bool enc, const uint8_t *key,
                                        const uint8_t *iv) {
  if (s.descriptor == nullptr) return std::make_unique<zyntest::SpyTransform>();
  return zyntest::make_ref(*s.descriptor, enc, key, iv);
}

Bytes pattern(size_t n, int salt) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 37 + static_cast<size_t>(salt));
  return b;
}

TEST(FrontendModel, EverySplitMatchesTheModel) {
  const Bytes key = pattern(32, 1), iv = pattern(16, 2);
  const std::vector<Subject> all = subjects();
  for (size_t c = 0; c < all.size(); ++c) {
    const Subject &s = all[c];
    const CIPHER_Environ *env = environ_of(s);
    const bool free_grouping =
        s.descriptor != nullptr && zyntest::grouping_free(s.descriptor->kind);
    int failures = 0;
    for (int len = 0; len <= 40 && failures < 3; ++len) {
      const Bytes msg = pattern(static_cast<size_t>(len), len);
      // One update each side: the round trip holds for every descriptor.
      auto er = ref(s, true, key.data(), iv.data());
      const auto whole = zyntest::drive(env, key.data(), iv.data(), true, msg, {len}, *er);
      ASSERT_EQ(whole.err, "") << "case " << c << " (" << s.src << "), length " << len;
      for (int cut = 0; cut <= len; ++cut) {  // encrypt in two pieces
        for (int in_place = 0; in_place < 2; ++in_place) {
          auto r = ref(s, true, key.data(), iv.data());
          const auto e = zyntest::drive(env, key.data(), iv.data(), true, msg, {cut},
                                       *r, in_place != 0);
          EXPECT_EQ(e.err, "") << "case " << c << " (" << s.src << "), length " << len
                               << ", encrypt split at " << cut;
          if (!e.err.empty()) ++failures;
          if (free_grouping && e.out != whole.out) {
            ADD_FAILURE() << "case " << c << " (" << s.src << "): ciphertext depends on "
                          << "the grouping, length " << len << ", split at " << cut;
            ++failures;
          }
        }
      }
      const int clen = static_cast<int>(whole.out.size());
      for (int cut = 0; cut <= clen; ++cut) {  // decrypt in two pieces
        auto r = ref(s, false, key.data(), iv.data());
        const auto d = zyntest::drive(env, key.data(), iv.data(), false, whole.out, {cut}, *r);
        EXPECT_EQ(d.err, "") << "case " << c << " (" << s.src << "), length " << len
                             << ", decrypt split at " << cut;
        if (!d.err.empty()) ++failures;
        if (free_grouping || d.calls == whole.calls) {
          EXPECT_EQ(d.final_ret, 1) << "case " << c << " (" << s.src << "), length " << len;
          EXPECT_EQ(d.out, msg) << "case " << c << " (" << s.src << "), length " << len
                                << ", decrypt split at " << cut;
        }
      }
    }
  }
}

// A block operation that fails at its k-th call: the update or final
// returns 0 with the count of the calls that succeeded (the encrypting
// final leaves the count alone).  The model states the expected outcome.
TEST(FrontendModel, FailingBlockOperationIsReported) {
  struct Case {
    int bs;
    bool encrypt;
    std::vector<int> sizes;
    int len;
    const char *src;
  };
  const Case cases[] = {
      {16, true, {10, 30}, 40, "partial block then run"},
      {16, true, {40}, 40, "run then final"},
      {8, false, {20, 28}, 48, "decrypt with a tail"},
      {8, false, {16, 32}, 48, "decrypt with a held block"},
      {1, true, {5, 0, 7}, 12, "block size 1"},
      {3, false, {7, 8}, 15, "block size 3"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case &c = cases[i];
    for (int fail_at = 0; fail_at < 4; ++fail_at) {
      zyntest::SpyTransform t;
      const auto r = zyntest::drive(zyntest::spy_environ(c.bs), nullptr, nullptr, c.encrypt,
                                   pattern(static_cast<size_t>(c.len), 3), c.sizes, t,
                                   false, fail_at);
      EXPECT_EQ(r.err, "") << "case " << i << " (" << c.src << "), failing call " << fail_at;
    }
  }
}

// Arbitrary ciphertext through the recording descriptor, whose block
// operation is known: every padding outcome of CIPHER_Final (last byte 0,
// which is refused, in range, above the block size, inconsistent) as the
// model states.
TEST(FrontendModel, FinalPaddingOutcomes) {
  for (int bs : {2, 8, 16}) {
    for (int last = 0; last < 256; last += 1) {
      for (int prev : {0, 1, 2, 8, 16, last}) {
        Bytes plain = pattern(static_cast<size_t>(2 * bs), bs);
        plain[static_cast<size_t>(2 * bs - 1)] = static_cast<uint8_t>(last);
        plain[static_cast<size_t>(2 * bs - 2)] = static_cast<uint8_t>(prev);
        // The test descriptor's operation is its own inverse per call.
        zyntest::SpyTransform t;
        Bytes ct(plain.size());
        t.apply(ct.data(), plain.data(), bs);
        t.apply(ct.data() + bs, plain.data() + bs, bs);
        zyntest::SpyTransform u;
        const auto r = zyntest::drive(zyntest::spy_environ(bs), nullptr, nullptr, false, ct,
                                     {bs, bs}, u);
        ASSERT_EQ(r.err, "") << "block size " << bs << ", last bytes " << prev << " " << last;
      }
    }
  }
}

}  // namespace
