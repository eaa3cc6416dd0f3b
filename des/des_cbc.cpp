// DES-CBC and triple-DES-CBC (NIST SP 800-38A) over any byte length: a
// final partial block is zero-filled when encrypting and cut short when
// decrypting, and the chaining value goes back through the caller's IV.
#include "des/des_internal.hpp"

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
  if (enc) {
    for (; n >= 8; n -= 8, in += 8, out += 8) {
      c0 ^= load32_le(in);
      c1 ^= load32_le(in + 4);
      cipher.encrypt(c0, c1);
      store32_le(out, c0);
      store32_le(out + 4, c1);
    }
    if (n > 0) {
      uint32_t p0, p1;
      load_partial(in, n, p0, p1);
      c0 ^= p0;
      c1 ^= p1;
      cipher.encrypt(c0, c1);
      store32_le(out, c0);
      store32_le(out + 4, c1);
    }
  } else {
    for (; n >= 8; n -= 8, in += 8, out += 8) {
      const uint32_t x0 = load32_le(in), x1 = load32_le(in + 4);
      uint32_t p0 = x0, p1 = x1;
      cipher.decrypt(p0, p1);
      store32_le(out, p0 ^ c0);
      store32_le(out + 4, p1 ^ c1);
      c0 = x0;
      c1 = x1;
    }
    if (n > 0) {
      const uint32_t x0 = load32_le(in), x1 = load32_le(in + 4);
      uint32_t p0 = x0, p1 = x1;
      cipher.decrypt(p0, p1);
      store_partial(out, n, p0 ^ c0, p1 ^ c1);
      c0 = x0;
      c1 = x1;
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
};

struct Triple {
  const uint32_t *ks1, *ks2, *ks3;
  ZYN_DES_INLINE void encrypt(uint32_t &w0, uint32_t &w1) const {
    ede3_encrypt(w0, w1, ks1, ks2, ks3);
  }
  ZYN_DES_INLINE void decrypt(uint32_t &w0, uint32_t &w1) const {
    ede3_decrypt(w0, w1, ks1, ks2, ks3);
  }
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
