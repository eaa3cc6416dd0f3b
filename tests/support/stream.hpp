// SPDX-License-Identifier: MIT
// Test kit: one message through the streaming front end, the way a caller
// writes it.  No GoogleTest here: results come back for the test to judge.
#ifndef ZYNCIPHER_TESTS_SUPPORT_STREAM_HPP
#define ZYNCIPHER_TESTS_SUPPORT_STREAM_HPP

#include <zyncipher/cipher.h>

#include <cstring>
#include <vector>

#include "tests/support/bytes.hpp"

namespace zyntest {

struct Streamed {
  Bytes out;        // every byte the calls reported, updates then final
  bool ok = false;  // every call returned 1
};

// Streams in through ctx, which CIPHER_Init has bound: updates of the
// given sizes (each clamped to what is left), whatever is left after them
// in one more update (the whole message when no sizes are given), then
// CIPHER_Final.  Stops at the first call that fails.
inline Streamed stream(CIPHER_Context &ctx, const Bytes &in,
                       const std::vector<size_t> &sizes = {}) {
  std::vector<size_t> plan;
  size_t left = in.size();
  for (size_t s : sizes) {
    const size_t n = s < left ? s : left;
    plan.push_back(n);
    left -= n;
  }
  if (left > 0 || plan.empty()) plan.push_back(left);

  static const uint8_t kNone = 0;  // input of an empty message
  const uint8_t *base = in.empty() ? &kNone : in.data();
  Streamed r;
  r.out.assign(in.size() + 32, 0);
  size_t pos = 0, done = 0;
  for (size_t n : plan) {
    int outl = 0;
    if (CIPHER_Update(&ctx, r.out.data() + done, &outl, base + pos, static_cast<int>(n)) != 1) {
      r.out.resize(done);
      return r;
    }
    pos += n;
    done += static_cast<size_t>(outl);
  }
  int outl = 0;
  r.ok = CIPHER_Final(&ctx, r.out.data() + done, &outl) == 1;
  if (r.ok) done += static_cast<size_t>(outl);
  r.out.resize(done);
  return r;
}

// The same through a fresh context: CIPHER_Init with env, key, iv and
// direction, then CIPHER_Cleanup.  ok is false when CIPHER_Init fails.
inline Streamed stream(const CIPHER_Environ *env, const uint8_t *key, const uint8_t *iv,
                       int direction, const Bytes &in, const std::vector<size_t> &sizes = {}) {
  CIPHER_Context ctx;
  std::memset(&ctx, 0, sizeof ctx);
  if (CIPHER_Init(&ctx, env, key, iv, direction) != 1) return Streamed{};
  Streamed r = stream(ctx, in, sizes);
  CIPHER_Cleanup(&ctx);
  return r;
}

}  // namespace zyntest

#endif
