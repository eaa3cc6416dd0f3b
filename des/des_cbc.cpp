// DES-CBC and triple-DES-CBC (NIST SP 800-38A) over any byte length: a
// final partial block is zero-filled when encrypting and cut short when
// decrypting, and the chaining value goes back through the caller's IV.
#include "des/des_internal.hpp"

// Two CBC-decryption blocks in flight pay on wide out-of-order cores with
// many registers (x86-64, AArch64: DES-CBC decryption about 1.5 times as
// fast).  On 32-bit targets the second block's state spills (ARMv5TE has 14
// usable registers) and an in-order core gains nothing: one block at a time.
#ifndef ZYN_DES_TWO_BLOCKS
#if UINTPTR_MAX > 0xffffffffu
#define ZYN_DES_TWO_BLOCKS 1
#else
#define ZYN_DES_TWO_BLOCKS 0
#endif
#endif

namespace {

using namespace zyncipher::des;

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

// CBC framing shared by both routines; Cipher supplies encrypt(w0, w1) and
// decrypt(w0, w1) on the word form.  The chain stays in c0, c1 between
// blocks, and each block is read whole before its result is written, so
// the input and output may be the same buffer.
template <class Cipher>
ZYN_DES_INLINE void cbc(const Cipher &cipher, const uint8_t *in, uint8_t *out,
                        int32_t length, uint8_t *iv, int enc) {
  uint32_t c0 = load32_le(iv), c1 = load32_le(iv + 4);
  int32_t n = length;
  // One transform site per direction, the partial final block included:
  // the unrolled transform is large, and the test on n is cheap and
  // predictable.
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
      cipher.encrypt(c0, c1);
      store32_le(out, c0);
      store32_le(out + 4, c1);
      if (n <= 8) break;
      n -= 8;
      in += 8;
      out += 8;
    }
  } else {
#if ZYN_DES_TWO_BLOCKS
    // Decryption needs no chain before the transform: two blocks at once.
    for (; n >= 16; n -= 16, in += 16, out += 16) {
      const uint32_t x0 = load32_le(in), x1 = load32_le(in + 4);
      const uint32_t y0 = load32_le(in + 8), y1 = load32_le(in + 12);
      uint32_t p0 = x0, p1 = x1, q0 = y0, q1 = y1;
      cipher.decrypt2(p0, p1, q0, q1);
      store32_le(out, p0 ^ c0);
      store32_le(out + 4, p1 ^ c1);
      store32_le(out + 8, q0 ^ x0);
      store32_le(out + 12, q1 ^ x1);
      c0 = y0;
      c1 = y1;
    }
#endif
    while (n > 0) {
      // The whole block is read, also when only n < 8 bytes are written.
      const uint32_t x0 = load32_le(in), x1 = load32_le(in + 4);
      uint32_t p0 = x0, p1 = x1;
      cipher.decrypt(p0, p1);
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

struct Single {
  const uint32_t *ks;
  ZYN_DES_INLINE void encrypt(uint32_t &w0, uint32_t &w1) const {
    crypt_block<true>(w0, w1, ks);
  }
  ZYN_DES_INLINE void decrypt(uint32_t &w0, uint32_t &w1) const {
    crypt_block<false>(w0, w1, ks);
  }
  ZYN_DES_INLINE void decrypt2(uint32_t &a0, uint32_t &a1, uint32_t &b0,
                               uint32_t &b1) const {
    crypt_x2(a0, a1, b0, b1, Stages{ks});
  }
  struct Stages {
    const uint32_t *ks;
    ZYN_DES_INLINE void operator()(uint32_t &x, uint32_t &y, uint32_t &p,
                                   uint32_t &q) const {
      rounds_x2<false>(x, y, p, q, ks);
    }
  };
};

struct Triple {
  const uint32_t *ks1, *ks2, *ks3;
  ZYN_DES_INLINE void encrypt(uint32_t &w0, uint32_t &w1) const {
    ede3_encrypt(w0, w1, ks1, ks2, ks3);
  }
  ZYN_DES_INLINE void decrypt(uint32_t &w0, uint32_t &w1) const {
    ede3_decrypt(w0, w1, ks1, ks2, ks3);
  }
  ZYN_DES_INLINE void decrypt2(uint32_t &a0, uint32_t &a1, uint32_t &b0,
                               uint32_t &b1) const {
    crypt_x2(a0, a1, b0, b1, Stages{ks1, ks2, ks3});
  }
  struct Stages {
    const uint32_t *ks1, *ks2, *ks3;
    ZYN_DES_INLINE void operator()(uint32_t &x, uint32_t &y, uint32_t &p,
                                   uint32_t &q) const {
      rounds_x2<false>(x, y, p, q, ks3);
      rounds_x2<true>(y, x, q, p, ks2);
      rounds_x2<false>(x, y, p, q, ks1);
    }
  };
};

}  // namespace

// see des.h
extern "C" void des_ncbc_encrypt(const uint8_t *input, uint8_t *output,
                                 int32_t length, const des_schedule schedule,
                                 des_block ivec, int enc) {
  cbc(Single{schedule}, input, output, length, ivec, enc);
}

// see des.h
extern "C" void des_ede3_cbc_encrypt(const uint8_t *input, uint8_t *output,
                                     int32_t length, const des_schedule ks1,
                                     const des_schedule ks2,
                                     const des_schedule ks3, des_block ivec,
                                     int enc) {
  cbc(Triple{ks1, ks2, ks3}, input, output, length, ivec, enc);
}
