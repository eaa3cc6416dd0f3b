// SPDX-License-Identifier: MIT
// Fuzz target: in place equals out of place.  des_ncbc_encrypt,
// des_ede3_cbc_encrypt, rijndael_blockEncrypt / rijndael_blockDecrypt (any
// mode byte, any bit length) and the padded Rijndael operations run once
// with separate buffers of exactly the documented sizes and once on one
// buffer; results, output bytes and IVs must agree, and bytes that the
// interface does not write must keep their value.  The Rijndael operations
// also run on the table engine with the key instance the machine's own
// engine prepared, and must give the same result and bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

#include "aes/aes_engine.hpp"
#include "tests/support/descriptors.hpp"

namespace {

using zyntest::Bytes;

[[noreturn]] void fail(const char *what, const std::string &detail) {
  std::fprintf(stderr, "fuzz_inplace: %s: %s\n", what, detail.c_str());
  std::abort();
}

using Buf = std::unique_ptr<uint8_t[]>;
Buf exact(size_t n, const uint8_t *from, size_t copy, uint8_t fill) {
  Buf b(new uint8_t[n]);
  std::memset(b.get(), fill, n);
  if (copy) std::memcpy(b.get(), from, copy);
  return b;
}

void des_cbc(FuzzedDataProvider &p, bool triple) {
  const char *name = triple ? "des_ede3_cbc_encrypt" : "des_ncbc_encrypt";
  uint8_t key[24] = {};
  const Bytes kb = p.ConsumeBytes<uint8_t>(sizeof key);
  zyntest::copy_in(key, kb);
  des_block iv0 = {};
  const Bytes ib = p.ConsumeBytes<uint8_t>(8);
  zyntest::copy_in(iv0, ib);
  const int enc = p.ConsumeIntegral<int>();  // any non-zero value encrypts
  const int len = p.ConsumeIntegralInRange(0, 300);
  const size_t whole = (static_cast<size_t>(len) + 7) / 8 * 8;
  const size_t reads = enc ? static_cast<size_t>(len) : whole;
  const size_t writes = enc ? whole : static_cast<size_t>(len);
  Bytes in = p.ConsumeBytes<uint8_t>(reads);
  in.resize(reads, 0x5a);

  des_schedule ks[3];
  for (int i = 0; i < 3; ++i) des_set_key_unchecked(key + 8 * i, ks[i]);
  auto run = [&](const uint8_t *src, uint8_t *dst, uint8_t *iv) {
    if (triple) {
      des_ede3_cbc_encrypt(src, dst, len, ks[0], ks[1], ks[2], iv, enc);
    } else {
      des_ncbc_encrypt(src, dst, len, ks[0], iv, enc);
    }
  };
  Buf src = exact(reads, in.data(), reads, 0);
  Buf dst = exact(writes, nullptr, 0, 0xe7);
  des_block iv_a, iv_b;
  std::memcpy(iv_a, iv0, 8);
  std::memcpy(iv_b, iv0, 8);
  run(src.get(), dst.get(), iv_a);
  const size_t room = reads > writes ? reads : writes;
  Buf buf = exact(room, in.data(), reads, 0xe7);
  run(buf.get(), buf.get(), iv_b);
  if (std::memcmp(dst.get(), buf.get(), writes) != 0) fail(name, "output differs in place");
  if (std::memcmp(iv_a, iv_b, 8) != 0) fail(name, "IV differs in place");
  for (size_t i = writes; i < room; ++i) {
    const uint8_t keep = i < reads ? in[i] : 0xe7;
    if (buf[i] != keep) fail(name, "in place wrote past the output length");
  }
  if (reads && std::memcmp(src.get(), in.data(), reads) != 0) fail(name, "changed its input");
  if (len == 0 && std::memcmp(iv_a, iv0, 8) != 0) fail(name, "length 0 changed the IV");
}

void rijndael(FuzzedDataProvider &p, int op) {
  static const char *const kNames[] = {"rijndael_blockEncrypt",
                                       "rijndael_blockDecrypt",
                                       "rijndael_padEncrypt",
                                       "rijndael_padDecrypt"};
  const char *name = kNames[op];
  const uint8_t opts = p.ConsumeIntegral<uint8_t>();
  static const int kBits[] = {128, 192, 256};
  int mode = p.ConsumeIntegral<uint8_t>();
  if ((opts & 8) == 0) mode = 1 + mode % 3;
  // Normally the direction that the operation takes; sometimes the other.
  const bool decrypting = op == 1 || op == 3;
  bool dir_decrypt = decrypting && !(op == 1 && mode == RIJNDAEL_MODE_CFB1);
  if (opts & 0x10) dir_decrypt = !dir_decrypt;
  uint8_t key[32] = {}, iv[16] = {};
  const Bytes kb = p.ConsumeBytes<uint8_t>(sizeof key);
  zyntest::copy_in(key, kb);
  const Bytes ib = p.ConsumeBytes<uint8_t>(sizeof iv);
  zyntest::copy_in(iv, ib);

  // Lengths in bits for the block operations, bytes for the padded ones.
  int len;
  size_t reads, room_out;
  if (op < 2) {
    len = p.ConsumeIntegralInRange(-300, 20 * 128 + 127);
    reads = len > 0 ? (static_cast<size_t>(len) + 7) / 8 : 0;
    room_out = len > 0 ? static_cast<size_t>(len / 128) * 16 : 0;
  } else {
    len = p.ConsumeIntegralInRange(-20, 300);
    if (op == 3 && (opts & 0x20) == 0 && len > 0) len -= len % 16;
    reads = len > 0 ? static_cast<size_t>(len) : 0;
    room_out = op == 2 ? (len > 0 ? (static_cast<size_t>(len) / 16 + 1) * 16 : 0) : reads;
  }
  Bytes in = p.ConsumeBytes<uint8_t>(reads);
  in.resize(reads, 0x10);

  rijndael_keyState ks;
  rijndael_cipherState cs;
  std::memset(&ks, 0, sizeof ks);
  std::memset(&cs, 0, sizeof cs);
  rijndael_makeKey(&ks, dir_decrypt ? 1 : 0, kBits[opts % 3], key);
  rijndael_cipherInit(&cs, RIJNDAEL_MODE_ECB, iv);
  cs.mode = static_cast<uint8_t>(mode);
  const rijndael_cipherState saved = cs;

  auto run = [&](const uint8_t *src, uint8_t *dst) {
    switch (op) {
      case 0: return rijndael_blockEncrypt(&cs, &ks, src, len, dst);
      case 1: return rijndael_blockDecrypt(&cs, &ks, src, len, dst);
      case 2: return rijndael_padEncrypt(&cs, &ks, src, len, dst);
      default: return rijndael_padDecrypt(&cs, &ks, src, len, dst);
    }
  };
  Buf src = exact(reads, in.data(), reads, 0);
  Buf dst = exact(room_out, nullptr, 0, 0xe7);
  const int ra = run(src.get(), dst.get());
  const size_t room = reads > room_out ? reads : room_out;
  Buf buf = exact(room, in.data(), reads, 0xe7);
  const int rb = run(buf.get(), buf.get());
  if (ra != rb) fail(name, zyntest::describe("in-place result", rb, ra));
  // The software engines of the build on the same records: the tables,
  // and the bitsliced engine where the build has it (the constant-time
  // build, whose machine engine may be a hardware one).
  using zyncipher::aes::EngineId;
  for (const auto &e : zyncipher::aes::kEngineList) {
    const EngineId id = e.id;
    if (e.serves != zyncipher::aes::Serves::kEveryRoundCount || !zyncipher::aes::force_engine(id)) {
      continue;
    }
    Buf tdst = exact(room_out, nullptr, 0, 0xe7);
    const int rt = run(src.get(), tdst.get());
    zyncipher::aes::force_engine(EngineId::kAutomatic);
    const char *engine = zyncipher::aes::engine_record(id)->name;
    if (rt != ra) fail(name, zyntest::describe((std::string(engine) + " engine result").c_str(), rt, ra));
    if (room_out && std::memcmp(dst.get(), tdst.get(), room_out) != 0) {
      fail(name, (std::string("output differs from the ") + engine + " engine's").c_str());
    }
  }

  // Bytes written: the bits processed, the padded length, the plaintext
  // length, or for a padding failure every block but the last.
  size_t written = 0;
  if (ra > 0) written = op < 2 ? static_cast<size_t>(ra / 8) : static_cast<size_t>(ra);
  if (op == 3 && ra == RIJNDAEL_ERR_DATA && len > 0 && len % 16 == 0) written = reads - 16;
  if (op < 2 && ra > 0 && ra != (len / 128) * 128) fail(name, "bits processed");
  if (op == 2 && ra > 0 && static_cast<size_t>(ra) != room_out) fail(name, "padded length");
  if (op == 3 && ra >= len && len > 0) fail(name, "plaintext not shorter than input");
  if (written > room_out) fail(name, "result beyond the output room");
  if (std::memcmp(dst.get(), buf.get(), written) != 0) fail(name, "output differs in place");
  for (size_t i = written; i < room_out; ++i) {
    if (dst[i] != 0xe7) fail(name, "wrote past the documented bytes");
  }
  // In place, the part of the buffer that is not output keeps the input,
  // except the final block of a padded decryption, which is only read.
  for (size_t i = written; i < room; ++i) {
    const uint8_t keep = i < reads ? in[i] : 0xe7;
    if (buf[i] != keep) fail(name, "in place wrote past the documented bytes");
  }
  if (reads && std::memcmp(src.get(), in.data(), reads) != 0) fail(name, "changed its input");
  if (std::memcmp(&cs, &saved, sizeof cs) != 0) fail(name, "changed the cipher instance");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider p(data, size);
  const int op = p.ConsumeIntegralInRange(0, 5);
  if (op < 2) {
    des_cbc(p, op == 1);
  } else {
    rijndael(p, op - 2);
  }
  return 0;
}
