// SPDX-License-Identifier: MIT
// Test kit: a reference model of the streaming front end's block
// buffering, and a driver that runs one message through CIPHER_Update /
// CIPHER_Final with output buffers of exactly the documented room and
// compares every call with the model.
//
// Shared by the libFuzzer targets (fuzz/) and the GoogleTest suites; it
// uses no GoogleTest so that the fuzzers can include it.  Errors come back
// as text, empty meaning "all checks passed".
#ifndef ZYNCIPHER_TESTS_SUPPORT_FRONTEND_MODEL_HPP
#define ZYNCIPHER_TESTS_SUPPORT_FRONTEND_MODEL_HPP

#include <zyncipher/cipher.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cipher/padding.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/spy.hpp"

namespace zyntest {

// One call of a descriptor's block operation, as a reference computes it.
class Transform {
 public:
  virtual ~Transform() = default;
  virtual void apply(uint8_t *out, const uint8_t *in, int len) = 0;
};

// ---------------------------------------------------------------------------
// Model of CIPHER_Update / CIPHER_Final for one message: the same cutting
// into block-operation calls, the held-back last block when decrypting and
// the refusal of negative counts and of counts beyond INT_MAX, written
// independently of cipher/stream.cpp; the padding check is the library's
// one rule (cipher/padding.hpp).  The output of the block operation comes
// from a Transform.  fail_at makes the block operation fail at that call
// (counted from 0 over the whole message).
struct Step {
  int ret = 1;
  int outl = 0;
  bool outl_written = true;  // false: CIPHER_Final leaves *outl alone
  Bytes out;                 // the bytes the call writes, outl of them
  std::vector<int> calls;    // lengths of the block-operation calls
  bool op_failed = false;    // the block operation reported failure
};

class StreamModel {
 public:
  StreamModel(int bs, bool encrypt, Transform &t, int fail_at = -1)
      : bs_(bs), enc_(encrypt), t_(t), fail_at_(fail_at),
        partial_(static_cast<size_t>(bs)) {}

  int buffered() const { return buffered_; }

  Step update(const uint8_t *in, int inl) {
    Step s;
    // A negative count, or one whose output count could pass INT_MAX.
    if (inl < 0 || inl > INT_MAX - buffered_) {
      s.ret = 0;
      return s;
    }
    if (enc_ || bs_ <= 1) {
      s.ret = feed(s, in, inl);
      return s;
    }
    if (inl == 0) return s;
    if ((inl + buffered_) % bs_ != 0) {
      s.ret = feed(s, in, inl);
      return s;
    }
    if (inl < bs_) {  // completes the buffered block: hold it
      std::memcpy(partial_.data() + buffered_, in, static_cast<size_t>(inl));
      buffered_ = bs_;
      return s;
    }
    s.ret = feed(s, in, inl - bs_);
    if (s.ret == 0) return s;
    std::memcpy(partial_.data(), in + (inl - bs_), static_cast<size_t>(bs_));
    buffered_ = bs_;
    return s;
  }

  Step final() {
    Step s;
    if (enc_) {
      if (bs_ == 1) return s;
      const int n = bs_ - buffered_;
      for (int i = buffered_; i < bs_; ++i) partial_[static_cast<size_t>(i)] = static_cast<uint8_t>(n);
      Bytes block(static_cast<size_t>(bs_));
      if (!call(s, block.data(), partial_.data(), bs_)) {
        s.ret = 0;
        s.outl_written = false;
        return s;
      }
      s.out = block;
      s.outl = bs_;
      return s;
    }
    if (bs_ <= 1) return s;
    if (buffered_ != bs_) {
      s.ret = 0;
      return s;
    }
    Bytes block(static_cast<size_t>(bs_));
    if (!call(s, block.data(), partial_.data(), bs_)) {
      s.ret = 0;
      return s;
    }
    buffered_ = 0;
    // The library's one padding rule: n bytes of value n, 1 <= n <= bs.
    const int n = zyncipher::padding_length(block.data(), bs_);
    if (n == 0) {
      s.ret = 0;
      return s;
    }
    s.out.assign(block.begin(), block.begin() + (bs_ - n));
    s.outl = bs_ - n;
    return s;
  }

  int calls_made() const { return calls_; }

 private:
  bool call(Step &s, uint8_t *out, const uint8_t *in, int len) {
    s.calls.push_back(len);
    if (calls_++ == fail_at_) {
      s.op_failed = true;
      return false;
    }
    t_.apply(out, in, len);
    return true;
  }

  // The feeder: top up the buffered block, hand over the run of whole
  // blocks in one call, keep the tail.
  int feed(Step &s, const uint8_t *in, int inl) {
    if (inl == 0 && buffered_ != bs_) return 1;
    if (buffered_ > 0) {
      if (buffered_ + inl < bs_) {
        std::memcpy(partial_.data() + buffered_, in, static_cast<size_t>(inl));
        buffered_ += inl;
        return 1;
      }
      const int take = bs_ - buffered_;
      std::memcpy(partial_.data() + buffered_, in, static_cast<size_t>(take));
      Bytes block(static_cast<size_t>(bs_));
      if (!call(s, block.data(), partial_.data(), bs_)) return 0;
      s.out.insert(s.out.end(), block.begin(), block.end());
      s.outl += bs_;
      in += take;
      inl -= take;
    }
    const int rem = inl % bs_;
    const int run = inl - rem;
    if (run > 0) {
      Bytes blocks(static_cast<size_t>(run));
      if (!call(s, blocks.data(), in, run)) return 0;
      s.out.insert(s.out.end(), blocks.begin(), blocks.end());
      s.outl += run;
    }
    std::memcpy(partial_.data(), in + run, static_cast<size_t>(rem));
    buffered_ = rem;
    return 1;
  }

  int bs_;
  bool enc_;
  Transform &t_;
  int fail_at_;
  int calls_ = 0;
  int buffered_ = 0;
  Bytes partial_;
};

// ---------------------------------------------------------------------------
// Transforms of the model for the recording descriptor and the null cipher.
class SpyTransform : public Transform {
 public:
  void apply(uint8_t *out, const uint8_t *in, int len) override {
    spy_apply(out, in, len, false);
  }
};

class CopyTransform : public Transform {
 public:
  void apply(uint8_t *out, const uint8_t *in, int len) override {
    std::memmove(out, in, static_cast<size_t>(len));
  }
};

// ---------------------------------------------------------------------------
// Driver.  Runs data through a fresh context in updates of the given sizes
// (clamped to the data; whatever is left goes in one more update), then
// CIPHER_Final and CIPHER_Cleanup.  Every output buffer is a heap block of
// exactly the documented room (inl + bs - 1 for an update, bs for the
// final), so ASan sees any write beyond it; inside the room, bytes past the
// reported count must keep their fill.  With in_place, updates made while
// nothing is buffered pass one buffer as input and output.
struct RunResult {
  std::string err;  // empty: every call matched the model
  Bytes out;        // all bytes reported, updates then final
  int final_ret = -1;
  bool failed = false;          // a block operation failed (injected)
  std::vector<int> calls;       // block-operation call lengths, in order
};

inline std::string describe(const char *what, int got, int want) {
  return std::string(what) + ": got " + std::to_string(got) + ", want " +
         std::to_string(want);
}

inline RunResult drive(const CIPHER_Environ *env, const uint8_t *key,
                       const uint8_t *iv, bool encrypt, const Bytes &data,
                       const std::vector<int> &sizes, Transform &ref,
                       bool in_place = false, int fail_at = -1) {
  RunResult r;
  const bool spy = is_spy(env);
  if (spy) {
    spy_reset();
    spy_log().fail_at = fail_at;
  }
  const int bs = env->block_size;
  StreamModel model(bs, encrypt, ref, spy ? fail_at : -1);
  constexpr uint8_t kFill = 0xe7;

  CIPHER_Context ctx;
  std::memset(&ctx, 0, sizeof ctx);
  if (CIPHER_Init(&ctx, env, key, iv, encrypt ? 1 : 0) != 1) {
    r.err = "CIPHER_Init failed";
    return r;
  }

  std::vector<int> plan;
  int left = static_cast<int>(data.size());
  for (int s : sizes) {
    const int n = s < left ? s : left;
    plan.push_back(n);
    left -= n;
  }
  if (left > 0 || plan.empty()) plan.push_back(left);

  static const uint8_t kNone = 0;  // input base of an empty message
  const uint8_t *const base = data.empty() ? &kNone : data.data();
  size_t pos = 0;
  for (size_t k = 0; k < plan.size(); ++k) {
    const int inl = plan[k];
    const size_t room = static_cast<size_t>(inl + bs - 1);
    const bool same = in_place && model.buffered() == 0;
    std::unique_ptr<uint8_t[]> out(new uint8_t[room]);
    std::unique_ptr<uint8_t[]> in;
    std::memset(out.get(), kFill, room);
    const uint8_t *src = base + pos;
    if (same) {
      if (inl > 0) std::memcpy(out.get(), src, static_cast<size_t>(inl));
    } else {
      in.reset(new uint8_t[static_cast<size_t>(inl)]);
      if (inl > 0) std::memcpy(in.get(), src, static_cast<size_t>(inl));
    }
    int outl = -12345;
    const int ret = CIPHER_Update(&ctx, out.get(), &outl,
                                  same ? out.get() : in.get(), inl);
    const Step want = model.update(src, inl);
    r.calls.insert(r.calls.end(), want.calls.begin(), want.calls.end());
    const std::string at = " (update " + std::to_string(k) + " of " +
                           std::to_string(inl) + " bytes)";
    if (ret != want.ret) return r.err = describe("update result", ret, want.ret) + at, r;
    if (outl != want.outl) return r.err = describe("update count", outl, want.outl) + at, r;
    if (outl < 0 || static_cast<size_t>(outl) > room) return r.err = "update count beyond room" + at, r;
    if (ret == 0) {
      r.failed = want.op_failed;
      return r;  // the context must be re-initialised: stop here
    }
    if (!same_bytes(out.get(), want.out.data(), want.out.size())) {
      return r.err = "update output differs from the model" + at, r;
    }
    for (size_t i = static_cast<size_t>(outl); i < room; ++i) {
      const bool input_byte = same && i < static_cast<size_t>(inl);
      const uint8_t expect = input_byte ? src[i] : kFill;
      if (out[i] != expect) {
        return r.err = "update wrote byte " + std::to_string(i) +
                       " past its count " + std::to_string(outl) + at, r;
      }
    }
    if (!same && inl > 0 && std::memcmp(in.get(), src, static_cast<size_t>(inl)) != 0) {
      return r.err = "update changed its input" + at, r;
    }
    r.out.insert(r.out.end(), out.get(), out.get() + outl);
    pos += static_cast<size_t>(inl);
  }

  std::unique_ptr<uint8_t[]> fin(new uint8_t[static_cast<size_t>(bs)]);
  std::memset(fin.get(), kFill, static_cast<size_t>(bs));
  int outl = -12345;
  const int ret = CIPHER_Final(&ctx, fin.get(), &outl);
  const Step want = model.final();
  r.calls.insert(r.calls.end(), want.calls.begin(), want.calls.end());
  r.final_ret = ret;
  if (ret != want.ret) return r.err = describe("final result", ret, want.ret), r;
  const int want_outl = want.outl_written ? want.outl : -12345;
  if (outl != want_outl) return r.err = describe("final count", outl, want_outl), r;
  r.failed = want.op_failed;
  const int written = outl < 0 ? 0 : outl;
  if (!same_bytes(fin.get(), want.out.data(), want.out.size())) {
    return r.err = "final output differs from the model", r;
  }
  for (int i = written; i < bs; ++i) {
    if (fin[static_cast<size_t>(i)] != kFill) {
      return r.err = "final wrote byte " + std::to_string(i) +
                     " past its count " + std::to_string(written), r;
    }
  }
  r.out.insert(r.out.end(), fin.get(), fin.get() + written);

  if (spy) {
    const SpyLog &log = spy_log();
    if (log.bad_len) return r.err = "block operation called with a bad length", r;
    if (log.lens() != r.calls) return r.err = "block-operation calls differ from the model", r;
  }
  if (CIPHER_Cleanup(&ctx) != 1) return r.err = "CIPHER_Cleanup failed", r;
  const auto *p = reinterpret_cast<const unsigned char *>(&ctx);
  for (size_t i = 0; i < sizeof ctx; ++i) {
    if (p[i] != 0) return r.err = "context not zero after CIPHER_Cleanup", r;
  }
  // An unbound context refuses updates and finals with a count of 0 and
  // writes nothing.
  uint8_t none = kFill;
  int n = -1;
  if (CIPHER_Update(&ctx, &none, &n, base, 0) != 0 || n != 0 ||
      CIPHER_Final(&ctx, &none, &n) != 0 || n != 0 || none != kFill) {
    return r.err = "unbound context not refused", r;
  }
  return r;
}

}  // namespace zyntest

#endif
