// SPDX-License-Identifier: MIT
// Fuzz target: decryption of arbitrary ciphertext.  CIPHER_Update and
// CIPHER_Final (every descriptor, and the test descriptor, whose padding
// the fuzzer can steer) must match the front-end model: only the
// documented results, counts within the room, nothing written past them.
// rijndael_padDecrypt (any mode byte, either key direction, any length)
// must return -5, -8 or a plaintext length below the input length, and
// write exactly the bytes its interface allows: all decrypted blocks but
// the last, and the unpadded part of the last on success.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

#include "cipher/padding.hpp"
#include "tests/support/descriptors.hpp"

namespace {

using zyntest::Bytes;

[[noreturn]] void fail(const char *what, const std::string &detail) {
  std::fprintf(stderr, "fuzz_decrypt: %s: %s\n", what, detail.c_str());
  std::abort();
}

void stream(FuzzedDataProvider &p) {
  const int sel = p.ConsumeIntegralInRange(0, zyntest::kDescriptorCount + 15);
  uint8_t key[32] = {}, iv[16] = {};
  const Bytes kb = p.ConsumeBytes<uint8_t>(sizeof key);
  zyntest::copy_in(key, kb);
  const Bytes ib = p.ConsumeBytes<uint8_t>(sizeof iv);
  zyntest::copy_in(iv, ib);
  std::vector<int> sizes(p.ConsumeIntegralInRange<size_t>(0, 8));
  for (int &s : sizes) s = p.ConsumeIntegralInRange(0, 70);
  Bytes ct = p.ConsumeRemainingBytes<uint8_t>();
  if (ct.size() > 300) ct.resize(300);

  const CIPHER_Environ *env;
  std::unique_ptr<zyntest::Transform> ref;
  const char *name;
  if (sel < zyntest::kDescriptorCount) {
    const zyntest::Descriptor &c = zyntest::kDescriptors[sel];
    env = c.environ();
    ref = zyntest::make_ref(c, false, key, iv);
    name = c.name;
  } else {
    env = zyntest::spy_environ(sel - zyntest::kDescriptorCount + 1);
    ref = std::make_unique<zyntest::SpyTransform>();
    name = "test descriptor";
  }
  const auto r = zyntest::drive(env, key, iv, false, ct, sizes, *ref);
  if (!r.err.empty()) fail(name, r.err);
  if (r.final_ret != 0 && r.final_ret != 1) fail(name, "final result");
}

void pad_decrypt(FuzzedDataProvider &p) {
  const uint8_t opts = p.ConsumeIntegral<uint8_t>();
  static const int kBits[] = {128, 192, 256};
  const int bits = kBits[opts % 3];
  const int direction = (opts & 4) ? RIJNDAEL_KEY_ENCRYPT : RIJNDAEL_KEY_DECRYPT;
  int mode = p.ConsumeIntegral<uint8_t>();
  if ((opts & 8) == 0) mode = 1 + (mode & 1);  // mostly ECB or CBC
  uint8_t key[32] = {}, iv[16] = {};
  const Bytes kb = p.ConsumeBytes<uint8_t>(sizeof key);
  zyntest::copy_in(key, kb);
  const Bytes ib = p.ConsumeBytes<uint8_t>(sizeof iv);
  zyntest::copy_in(iv, ib);
  int len = p.ConsumeIntegralInRange(-17, 200);
  if ((opts & 0x40) == 0 && len > 0) len -= len % 16;  // mostly whole blocks
  const size_t room = len > 0 ? static_cast<size_t>(len) : 0;
  Bytes in = p.ConsumeBytes<uint8_t>(room);
  in.resize(room, 0x10);

  rijndael_keyState ks;
  rijndael_cipherState cs;
  std::memset(&ks, 0, sizeof ks);
  std::memset(&cs, 0, sizeof cs);
  rijndael_makeKey(&ks, direction, bits, key);
  rijndael_cipherInit(&cs, RIJNDAEL_MODE_CBC, iv);
  cs.mode = static_cast<uint8_t>(mode);
  const bool null_cipher = (opts & 0x80) && (opts & 0x10);
  const bool null_key = (opts & 0x80) && (opts & 0x20);
  const bool null_input = (opts & 0x80) && !(opts & 0x30);

  std::unique_ptr<uint8_t[]> src(new uint8_t[room]);
  if (room) std::memcpy(src.get(), in.data(), room);
  std::unique_ptr<uint8_t[]> out(new uint8_t[room]);
  std::memset(out.get(), 0xe7, room);
  const int ret = rijndael_padDecrypt(null_cipher ? nullptr : &cs,
                                      null_key ? nullptr : &ks,
                                      null_input ? nullptr : src.get(), len,
                                      out.get());

  // Expected result and written prefix, step by step from the interface.
  int want;
  size_t written = 0;
  Bytes plain(room);
  if (null_cipher || null_key || direction != RIJNDAEL_KEY_DECRYPT) {
    want = RIJNDAEL_ERR_STATE;
  } else if (null_input || len <= 0) {
    want = 0;
  } else if (len % 16 != 0) {
    want = RIJNDAEL_ERR_DATA;
  } else if (mode != RIJNDAEL_MODE_ECB && mode != RIJNDAEL_MODE_CBC) {
    want = RIJNDAEL_ERR_STATE;
  } else {
    rijndael_blockDecrypt(&cs, &ks, in.data(), len * 8, plain.data());
    const int pad = zyncipher::padding_length(plain.data() + room - 16, 16);
    want = pad != 0 ? len - pad : RIJNDAEL_ERR_DATA;
    written = pad != 0 ? static_cast<size_t>(len - pad) : room - 16;
  }
  if (ret != want) {
    fail("rijndael_padDecrypt", zyntest::describe("result", ret, want));
  }
  if (!zyntest::same_bytes(out.get(), plain.data(), written)) {
    fail("rijndael_padDecrypt", "plaintext differs from the block decryption");
  }
  for (size_t i = written; i < room; ++i) {
    if (out[i] != 0xe7) fail("rijndael_padDecrypt", "wrote past the allowed bytes");
  }
  if (room && std::memcmp(src.get(), in.data(), room) != 0) {
    fail("rijndael_padDecrypt", "changed its input");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider p(data, size);
  if (p.ConsumeBool()) {
    pad_decrypt(p);
  } else {
    stream(p);
  }
  return 0;
}
