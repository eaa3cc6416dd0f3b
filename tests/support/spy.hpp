// SPDX-License-Identifier: MIT
// Test kit: the recording test descriptor.  Block sizes 1 to 16; every call
// of its operations is logged, and the block operation can be made to fail
// at a chosen call.  By default the block operation XORs byte i of each
// call with a value that depends on i, so its output depends on where the
// calls begin (as AES CBC's restarted chain does) and decrypting is the
// same operation; with SpyLog::copy it copies its input instead.  No
// GoogleTest here: the fuzz targets include it too.
#ifndef ZYNCIPHER_TESTS_SUPPORT_SPY_HPP
#define ZYNCIPHER_TESTS_SUPPORT_SPY_HPP

#include <zyncipher/cipher.h>

#include <cstring>
#include <vector>

#include "tests/support/bytes.hpp"

namespace zyntest {

struct SpyCall {
  Bytes in;           // the input bytes
  bool from_partial;  // the input was ctx->partial_block
  bool in_place;      // out == in
};

struct SpyInit {
  const uint8_t *key, *iv;
  int direction;
  int encrypt_seen;  // ctx->encrypt when init ran
};

struct SpyLog {
  std::vector<SpyCall> calls;  // every block-operation call, a failing one too
  std::vector<SpyInit> inits;
  bool copy = false;       // the block operation copies instead of masking
  int fail_at = -1;        // index of the block-operation call that fails
  int init_result = 1;
  int cleanup_result = 1;
  int cleanups = 0;
  bool bad_len = false;    // a call with a length that is no whole block

  std::vector<int> lens() const {
    std::vector<int> v;
    for (const SpyCall &c : calls) v.push_back(static_cast<int>(c.in.size()));
    return v;
  }
};

// One log for the process: the descriptor operations have no other state.
inline SpyLog &spy_log() {
  static SpyLog log;
  return log;
}
inline void spy_reset() { spy_log() = SpyLog{}; }

inline uint8_t spy_mask(int i) { return static_cast<uint8_t>(0xa5 ^ (i * 29)); }

// The spy's block operation on one call of len bytes (out may equal in).
inline void spy_apply(uint8_t *out, const uint8_t *in, int len, bool copy) {
  for (int i = 0; i < len; ++i) {
    out[i] = copy ? in[i] : static_cast<uint8_t>(in[i] ^ spy_mask(i));
  }
}

inline int spy_init(CIPHER_Context *ctx, const uint8_t *key, const uint8_t *iv,
                    int direction) {
  SpyLog &log = spy_log();
  log.inits.push_back({key, iv, direction, ctx->encrypt});
  return log.init_result;
}

inline int spy_process(CIPHER_Context *ctx, uint8_t *out, const uint8_t *in,
                       int len) {
  SpyLog &log = spy_log();
  const int bs = ctx->environ->block_size;
  if (len <= 0 || len % bs != 0) log.bad_len = true;
  const bool fails = static_cast<int>(log.calls.size()) == log.fail_at;
  log.calls.push_back({Bytes(in, in + (len > 0 ? len : 0)), in == ctx->partial_block, out == in});
  if (fails) return 0;
  spy_apply(out, in, len, log.copy);
  return 1;
}

inline int spy_cleanup(CIPHER_Context *) {
  SpyLog &log = spy_log();
  ++log.cleanups;
  return log.cleanup_result;
}

// The descriptor of block size bs (1 to 16): key_len and iv_len are bs too.
// with_cleanup adds the clean-up operation.
inline const CIPHER_Environ *spy_environ(int bs, bool with_cleanup = false) {
#define ZYN_SPY(n, c) {n, n, n, 0, spy_init, spy_process, c}
#define ZYN_SPY16(c)                                                     \
  ZYN_SPY(1, c), ZYN_SPY(2, c), ZYN_SPY(3, c), ZYN_SPY(4, c),           \
      ZYN_SPY(5, c), ZYN_SPY(6, c), ZYN_SPY(7, c), ZYN_SPY(8, c),       \
      ZYN_SPY(9, c), ZYN_SPY(10, c), ZYN_SPY(11, c), ZYN_SPY(12, c),    \
      ZYN_SPY(13, c), ZYN_SPY(14, c), ZYN_SPY(15, c), ZYN_SPY(16, c)
  static const CIPHER_Environ plain[16] = {ZYN_SPY16(nullptr)};
  static const CIPHER_Environ cleaning[16] = {ZYN_SPY16(spy_cleanup)};
#undef ZYN_SPY16
#undef ZYN_SPY
  return with_cleanup ? &cleaning[bs - 1] : &plain[bs - 1];
}

inline bool is_spy(const CIPHER_Environ *env) { return env->init == spy_init; }

}  // namespace zyntest

#endif
