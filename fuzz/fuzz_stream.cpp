// SPDX-License-Identifier: MIT
// Fuzz target: the streaming front end.  The input picks a descriptor (one
// of the library's, or a recording test descriptor of block size 1 to 16),
// a key, an IV, the message and two sequences of update sizes.  The message
// is encrypted with the first grouping and decrypted with the second; every
// call is compared with the front-end model (counts, bytes, block-operation
// calls), through output buffers of exactly the documented room.  The round
// trip is required wherever the format guarantees it: chained AES and DES,
// ECB and null in any grouping, the restarting AES CBC descriptors and the
// test descriptor when both sides group their blocks alike (always so for
// one update per side).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/descriptors.hpp"

namespace {

using zyntest::Bytes;

[[noreturn]] void fail(const char *cipher, const char *phase,
                       const std::string &what) {
  std::fprintf(stderr, "fuzz_stream: %s, %s: %s\n", cipher, phase,
               what.c_str());
  std::abort();
}

std::vector<int> sizes(FuzzedDataProvider &p) {
  std::vector<int> v(p.ConsumeIntegralInRange<size_t>(0, 8));
  for (int &s : v) s = p.ConsumeIntegralInRange(0, 70);
  return v;
}

struct Subject {
  const char *name;
  const CIPHER_Environ *env;
  const zyntest::Descriptor *descriptor;  // nullptr: test descriptor
};

std::unique_ptr<zyntest::Transform> ref(const Subject &s, bool enc,
                                       const uint8_t *key, const uint8_t *iv) {
  if (s.descriptor == nullptr) return std::make_unique<zyntest::SpyTransform>();
  return zyntest::make_ref(*s.descriptor, enc, key, iv);
}

// Encrypts msg with enc_sizes, decrypts with dec_sizes; checks the round
// trip when it is guaranteed.
void round_trip(const Subject &s, const uint8_t *key, const uint8_t *iv,
                const Bytes &msg, const std::vector<int> &enc_sizes,
                const std::vector<int> &dec_sizes, bool in_place,
                int fail_enc, int fail_dec, bool grouping_free) {
  auto er = ref(s, true, key, iv);
  const auto e = zyntest::drive(s.env, key, iv, true, msg, enc_sizes, *er,
                               in_place, fail_enc);
  if (!e.err.empty()) fail(s.name, "encrypt", e.err);
  if (e.failed) return;
  const int bs = s.env->block_size;
  const size_t want = bs == 1 ? msg.size() : (msg.size() / static_cast<size_t>(bs) + 1) * static_cast<size_t>(bs);
  if (e.out.size() != want) fail(s.name, "encrypt", "ciphertext length");

  auto dr = ref(s, false, key, iv);
  const auto d = zyntest::drive(s.env, key, iv, false, e.out, dec_sizes, *dr,
                               in_place, fail_dec);
  if (!d.err.empty()) fail(s.name, "decrypt", d.err);
  if (d.failed) return;
  if (grouping_free || d.calls == e.calls) {
    if (d.final_ret != 1) fail(s.name, "round trip", "final refused");
    if (d.out != msg) fail(s.name, "round trip", "plaintext differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider p(data, size);
  const int sel = p.ConsumeIntegralInRange(0, zyntest::kDescriptorCount + 15);
  const uint8_t opts = p.ConsumeIntegral<uint8_t>();
  uint8_t key[32] = {}, iv[16] = {};
  const Bytes kb = p.ConsumeBytes<uint8_t>(sizeof key);
  zyntest::copy_in(key, kb);
  const Bytes ib = p.ConsumeBytes<uint8_t>(sizeof iv);
  zyntest::copy_in(iv, ib);
  const std::vector<int> enc_sizes = sizes(p);
  const std::vector<int> dec_sizes = sizes(p);
  Bytes msg = p.ConsumeRemainingBytes<uint8_t>();
  if (msg.size() > 300) msg.resize(300);

  Subject s;
  bool free_grouping;
  if (sel < zyntest::kDescriptorCount) {
    const zyntest::Descriptor &c = zyntest::kDescriptors[sel];
    s = {c.name, c.environ(), &c};
    free_grouping = zyntest::grouping_free(c.kind);
  } else {
    s = {"test descriptor", zyntest::spy_environ(sel - zyntest::kDescriptorCount + 1),
         nullptr};
    free_grouping = false;
  }
  const bool in_place = (opts & 1) != 0;
  // Failure injection needs a block operation that can fail: the test
  // descriptor's.
  const int fail_at = s.descriptor == nullptr && (opts & 0x10) ? (opts >> 1) & 7 : -1;
  const bool fail_in_enc = (opts & 0x20) == 0;

  round_trip(s, key, iv, msg, enc_sizes, dec_sizes, in_place,
             fail_in_enc ? fail_at : -1, fail_in_enc ? -1 : fail_at,
             free_grouping);
  // One update per side groups the blocks alike for every descriptor.
  round_trip(s, key, iv, msg, {static_cast<int>(msg.size())}, {1 << 20},
             !in_place, -1, -1, true);
  return 0;
}
