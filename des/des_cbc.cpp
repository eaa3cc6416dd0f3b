// SPDX-License-Identifier: MIT
// DES-CBC and triple-DES-CBC (NIST SP 800-38A) over any byte length: a
// final partial block is zero-filled when encrypting and cut short when
// decrypting, and the chaining value goes back through the caller's IV.
// One routine serves both ciphers; the block operation inlined into its two
// loops calls the shared sixteen-round cores.
#include "des/des_internal.hpp"

namespace zyncipher {
namespace des {
namespace {

// Reads 8 bytes, or the first r and zeros after them.
ZYN_DES_INLINE void load_partial(const uint8_t *in, int r, uint32_t &w0,
                                 uint32_t &w1) {
  uint8_t b[8] = {};
  for (int i = 0; i < r; ++i) b[i] = in[i];
  w0 = load32_le(b);
  w1 = load32_le(b + 4);
}

ZYN_DES_INLINE void store_partial(uint8_t *out, int r, uint32_t w0,
                                  uint32_t w1) {
  uint8_t b[8];
  store32_le(b, w0);
  store32_le(b + 4, w1);
  for (int i = 0; i < r; ++i) out[i] = b[i];
}

}  // namespace

// see des_internal.hpp.  The chain stays in c0, c1 between blocks, and
// each block is read whole before its result is written, so the input and
// output may be the same buffer.  One block-operation site per direction,
// the partial final block included; the test on n is cheap and
// predictable.
void cbc(const uint8_t *in, uint8_t *out, int32_t length, const Stages &s,
         uint8_t *iv, int enc) {
  uint32_t c0 = load32_le(iv), c1 = load32_le(iv + 4);
  int32_t n = length;
  if (enc) {
    while (n > 0) {
      uint32_t p0, p1;
      if (n >= 8) {
        p0 = load32_le(in);
        p1 = load32_le(in + 4);
      } else {
        load_partial(in, n, p0, p1);
      }
      c0 ^= p0;
      c1 ^= p1;
      crypt_words(c0, c1, s, true);
      store32_le(out, c0);
      store32_le(out + 4, c1);
      if (n <= 8) break;
      n -= 8;
      in += 8;
      out += 8;
    }
  } else {
    // Decryption needs no chain before the transform: kLanes blocks at
    // once where that pays.
    if (kLanes > 1) {
      for (; n >= 8 * kLanes; n -= 8 * kLanes, in += 8 * kLanes, out += 8 * kLanes) {
        uint32_t x[2 * kLanes], w[2 * kLanes];
        for (int i = 0; i < 2 * kLanes; ++i) w[i] = x[i] = load32_le(in + 4 * i);
        crypt_lanes(w, s, false);
        store32_le(out, w[0] ^ c0);
        store32_le(out + 4, w[1] ^ c1);
        for (int i = 2; i < 2 * kLanes; ++i) store32_le(out + 4 * i, w[i] ^ x[i - 2]);
        c0 = x[2 * kLanes - 2];
        c1 = x[2 * kLanes - 1];
      }
    }
    while (n > 0) {
      // The whole block is read, also when only n < 8 bytes are written.
      const uint32_t x0 = load32_le(in), x1 = load32_le(in + 4);
      uint32_t p0 = x0, p1 = x1;
      crypt_words(p0, p1, s, false);
      p0 ^= c0;
      p1 ^= c1;
      c0 = x0;
      c1 = x1;
      if (n < 8) {
        store_partial(out, n, p0, p1);
        break;
      }
      store32_le(out, p0);
      store32_le(out + 4, p1);
      if (n == 8) break;
      n -= 8;
      in += 8;
      out += 8;
    }
  }
  store32_le(iv, c0);
  store32_le(iv + 4, c1);
}

}  // namespace des
}  // namespace zyncipher

using namespace zyncipher::des;

// see des.h
extern "C" void des_ncbc_encrypt(const uint8_t *input, uint8_t *output,
                                 int32_t length, const des_schedule schedule,
                                 des_block ivec, int enc) {
  cbc(input, output, length, Stages{{schedule, nullptr, nullptr}}, ivec, enc);
}

// see des.h
extern "C" void des_ede3_cbc_encrypt(const uint8_t *input, uint8_t *output,
                                     int32_t length, const des_schedule ks1,
                                     const des_schedule ks2,
                                     const des_schedule ks3, des_block ivec,
                                     int enc) {
  const Stages s = enc ? Stages{{ks1, ks2, ks3}} : Stages{{ks3, ks2, ks1}};
  cbc(input, output, length, s, ivec, enc);
}
