// SPDX-License-Identifier: MIT
// The ARMv8 Crypto Extensions engine for 32-bit ARM (AArch32): FIPS-197 with
// AESE, AESMC, AESD and AESIMC.  AESE(s, k) is ShiftRows(SubBytes(s ^ k)),
// so round key r enters at round r + 1 and the last one is a plain XOR.  It
// reads and writes the round keys in the records' byte order and indexes
// no table with key or data bytes.  Built only with ZYNCIPHER_ARM_CE, for
// cores with the ARMv8 Crypto Extensions (optional on ARMv8: a core
// without them faults on the first AESE); this file alone is compiled
// with the crypto FPU (the library's soft-float calling convention is
// kept).
#include "aes/aes_engine.hpp"

#if ZYN_AES_ENGINE_ARMCE

#include <arm_neon.h>
#include <string.h>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#error "the ARMv8 Crypto Extensions engine is for little-endian ARM"
#endif

namespace zyncipher {
namespace aes {
namespace armce {

using V = uint8x16_t;

inline V load(const void *p) { return vld1q_u8(static_cast<const uint8_t *>(p)); }
inline void store(void *p, V v) { vst1q_u8(static_cast<uint8_t *>(p), v); }
inline V key(const uint32_t *rk, int r) { return load(rk + 4 * r); }

// SubWord on lane 0 through AESE with a zero key: with all four columns
// equal, ShiftRows moves nothing.
inline uint32_t sub_word(uint32_t w) {
  const V s = vaeseq_u8(vreinterpretq_u8_u32(vdupq_n_u32(w)), vdupq_n_u8(0));
  return vgetq_lane_u32(vreinterpretq_u32_u8(s), 0);
}

// Column words with row i in byte i (little-endian ARM).
inline uint32_t rotr8(uint32_t w) { return w >> 8 | w << 24; }

// FIPS-197 5.2 for Nk = 4, 6, 8 words.
void expand(const uint8_t *k, uint32_t *rk, int rounds) {
  const int nk = rounds - 6;
  const int total = 4 * (rounds + 1);
  uint8_t *out = reinterpret_cast<uint8_t *>(rk);
  memcpy(out, k, static_cast<size_t>(4 * nk));
  uint32_t rc = 1;
  for (int i = nk; i < total; ++i) {
    uint32_t t, prev;
    memcpy(&t, out + 4 * (i - 1), 4);
    memcpy(&prev, out + 4 * (i - nk), 4);
    if (i % nk == 0) {
      // SubWord(RotWord(t)) ^ Rcon with row 0 in the low byte.
      t = rotr8(sub_word(t)) ^ rc;
      rc = (rc << 1) ^ ((rc >> 7) * 0x11b);
    } else if (nk == 8 && i % nk == 4) {
      t = sub_word(t);
    }
    t ^= prev;
    memcpy(out + 4 * i, &t, 4);
  }
}

void enc_to_dec(uint32_t *rk, int rounds) {
  for (int r = 1; r < rounds; ++r) store(rk + 4 * r, vaesimcq_u8(key(rk, r)));
}

template <int R>
struct Keys {
  V k[R + 1];
};

template <int R>
inline Keys<R> load_keys(const uint32_t *rk) {
  Keys<R> ks;
#pragma GCC unroll 16
  for (int r = 0; r <= R; ++r) ks.k[r] = key(rk, r);
  return ks;
}

template <int R>
inline V encrypt1(const Keys<R> &ks, V s) {
#pragma GCC unroll 16
  for (int r = 0; r < R - 1; ++r) s = vaesmcq_u8(vaeseq_u8(s, ks.k[r]));
  return veorq_u8(vaeseq_u8(s, ks.k[R - 1]), ks.k[R]);
}

// The equivalent inverse cipher on a converted schedule.
template <int R>
inline V decrypt1(const Keys<R> &ks, V s) {
#pragma GCC unroll 16
  for (int r = R; r > 1; --r) s = vaesimcq_u8(vaesdq_u8(s, ks.k[r]));
  return veorq_u8(vaesdq_u8(s, ks.k[1]), ks.k[0]);
}

// Four independent blocks in flight for ECB and CBC decryption.
constexpr int kLanes = 4;

template <int R, bool Encrypt>
inline void crypt4(const Keys<R> &ks, V *s) {
  if (Encrypt) {
#pragma GCC unroll 16
    for (int r = 0; r < R - 1; ++r) {
#pragma GCC unroll 4
      for (int j = 0; j < kLanes; ++j) s[j] = vaesmcq_u8(vaeseq_u8(s[j], ks.k[r]));
    }
#pragma GCC unroll 4
    for (int j = 0; j < kLanes; ++j) {
      s[j] = veorq_u8(vaeseq_u8(s[j], ks.k[R - 1]), ks.k[R]);
    }
  } else {
#pragma GCC unroll 16
    for (int r = R; r > 1; --r) {
#pragma GCC unroll 4
      for (int j = 0; j < kLanes; ++j) s[j] = vaesimcq_u8(vaesdq_u8(s[j], ks.k[r]));
    }
#pragma GCC unroll 4
    for (int j = 0; j < kLanes; ++j) {
      s[j] = veorq_u8(vaesdq_u8(s[j], ks.k[1]), ks.k[0]);
    }
  }
}

template <int R>
struct Modes {
  template <bool Encrypt>
  static void ecb(const uint32_t *rk, const uint8_t *in, size_t blocks,
                  uint8_t *out) {
    const Keys<R> ks = load_keys<R>(rk);
    for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
      V s[kLanes];
#pragma GCC unroll 4
      for (int j = 0; j < kLanes; ++j) s[j] = load(in + 16 * j);
      crypt4<R, Encrypt>(ks, s);
#pragma GCC unroll 4
      for (int j = 0; j < kLanes; ++j) store(out + 16 * j, s[j]);
    }
    for (; blocks != 0; --blocks, in += 16, out += 16) {
      store(out, Encrypt ? encrypt1(ks, load(in)) : decrypt1(ks, load(in)));
    }
  }

  static void cbc_encrypt(const uint32_t *rk, const uint8_t *iv,
                          const uint8_t *in, size_t blocks, uint8_t *out) {
    const Keys<R> ks = load_keys<R>(rk);
    V v = load(iv);
    for (; blocks != 0; --blocks, in += 16, out += 16) {
      v = encrypt1(ks, veorq_u8(load(in), v));
      store(out, v);
    }
  }

  // All ciphertext blocks of a group are loaded before any is written.
  static void cbc_decrypt(const uint32_t *rk, const uint8_t *iv,
                          const uint8_t *in, size_t blocks, uint8_t *out) {
    const Keys<R> ks = load_keys<R>(rk);
    V v = load(iv);
    for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
      V c[kLanes], s[kLanes];
#pragma GCC unroll 4
      for (int j = 0; j < kLanes; ++j) s[j] = c[j] = load(in + 16 * j);
      crypt4<R, false>(ks, s);
      store(out, veorq_u8(s[0], v));
#pragma GCC unroll 4
      for (int j = 1; j < kLanes; ++j) store(out + 16 * j, veorq_u8(s[j], c[j - 1]));
      v = c[kLanes - 1];
    }
    for (; blocks != 0; --blocks, in += 16, out += 16) {
      const V c = load(in);
      store(out, veorq_u8(decrypt1(ks, c), v));
      v = c;
    }
  }

  // CFB-1 (SP 800-38A 6.3, s = 1): one block encryption per bit; the
  // register is shifted as bytes.
  static void cfb1(const uint32_t *rk, const uint8_t *iv, const uint8_t *in,
                   size_t bytes, uint8_t *out, bool encrypt) {
    const Keys<R> ks = load_keys<R>(rk);
    uint8_t reg[16];
    memcpy(reg, iv, sizeof reg);
    for (; bytes != 0; --bytes, ++in, ++out) {
      const unsigned x8 = *in;
      unsigned y8 = 0;
      for (int bit = 7; bit >= 0; --bit) {
        const V o = encrypt1(ks, load(reg));
        const unsigned x = (x8 >> bit) & 1u;
        const unsigned y = x ^ (vgetq_lane_u8(o, 0) >> 7);
        y8 |= y << bit;
        const unsigned f = encrypt ? y : x;  // the ciphertext bit
        for (int i = 0; i < 15; ++i) {
          reg[i] = static_cast<uint8_t>(reg[i] << 1 | reg[i + 1] >> 7);
        }
        reg[15] = static_cast<uint8_t>(static_cast<unsigned>(reg[15]) << 1 | f);
      }
      *out = static_cast<uint8_t>(y8);
    }
  }
};

#define ZYN_ARMCE_DISPATCH(rounds, call) \
  do {                                   \
    if ((rounds) == 10) {                \
      Modes<10>::call;                   \
    } else if ((rounds) == 12) {         \
      Modes<12>::call;                   \
    } else {                             \
      Modes<14>::call;                   \
    }                                    \
  } while (0)

void encrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                 const uint8_t *in, size_t blocks, uint8_t *out) {
  if (iv != nullptr) {
    ZYN_ARMCE_DISPATCH(rounds, cbc_encrypt(rk, iv, in, blocks, out));
  } else {
    ZYN_ARMCE_DISPATCH(rounds, template ecb<true>(rk, in, blocks, out));
  }
}
void decrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                 const uint8_t *in, size_t blocks, uint8_t *out) {
  if (iv != nullptr) {
    ZYN_ARMCE_DISPATCH(rounds, cbc_decrypt(rk, iv, in, blocks, out));
  } else {
    ZYN_ARMCE_DISPATCH(rounds, template ecb<false>(rk, in, blocks, out));
  }
}
void cfb1(const uint32_t *rk, int rounds, const uint8_t *iv, const uint8_t *in,
          size_t bytes, uint8_t *out, bool encrypt) {
  ZYN_ARMCE_DISPATCH(rounds, cfb1(rk, iv, in, bytes, out, encrypt));
}

#undef ZYN_ARMCE_DISPATCH

// see aes_engine.hpp
const Engine kEngine = {"armce",     expand,      enc_to_dec, nullptr,
                        encrypt_run, decrypt_run, cfb1};

}  // namespace armce

}  // namespace aes
}  // namespace zyncipher

#endif  // ZYN_AES_ENGINE_ARMCE
