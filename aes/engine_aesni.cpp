// SPDX-License-Identifier: MIT
// The AES-NI engine (x86-64): FIPS-197 with the AESENC, AESENCLAST,
// AESDEC, AESDECLAST, AESIMC and AESKEYGENASSIST instructions.  It reads
// and writes the round keys in the records' byte order (FIPS-197), which is
// the instructions' own, and indexes no table with key or data bytes.
// Compiled for the AES instructions function by function; nothing here
// runs unless the CPU reports them (engine_select.cpp).
#include "aes/aes_engine.hpp"

#if ZYN_AES_ENGINE_AESNI

// GCC 12 reports its own AVX-512 broadcast intrinsics, which start from an
// undefined register on purpose, as "maybe uninitialized"; the warning is
// silenced for the intrinsics' header only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#define ZYN_AESNI __attribute__((target("aes,sse4.1"), always_inline)) inline
#define ZYN_AESNI_FN __attribute__((target("aes,sse4.1"), noinline))

namespace zyncipher {
namespace aes {
// The entry points of the AES-NI record and those of its own that the
// VAES record takes; the rest of the file's functions are inlined into
// them.
namespace aesni {

using V = __m128i;

ZYN_AESNI V load(const void *p) {
  return _mm_loadu_si128(static_cast<const V *>(p));
}
ZYN_AESNI void store(void *p, V v) { _mm_storeu_si128(static_cast<V *>(p), v); }

// Round key r of a schedule in the records' byte order.
ZYN_AESNI V key(const uint32_t *rk, int r) { return load(rk + 4 * r); }

// --- key expansion (FIPS-197 5.2) -------------------------------------------
// Each step folds the previous round key's words into a running XOR
// (w[i] ^= w[i-1] ^ ... ^ w[i-3]) and adds the word AESKEYGENASSIST made:
// SubWord(RotWord(w)) ^ Rcon in lane 3 for the first word of a step, or
// SubWord(w) in lane 2 for AES-256's middle word.

ZYN_AESNI V fold(V k) {
  k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
  k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
  return _mm_xor_si128(k, _mm_slli_si128(k, 4));
}

template <int kRc>
ZYN_AESNI V step128(V k) {
  const V t = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k, kRc), 0xff);
  return _mm_xor_si128(fold(k), t);
}

// With Dec, round keys 1..9 are stored through AESIMC: the equivalent
// inverse cipher's schedule in the same pass.
template <bool Dec>
ZYN_AESNI void expand_128(const uint8_t *in, uint32_t *rk) {
  V k = load(in);
  store(rk, k);
#define ZYN_STEP(i, rc)                                               \
  k = step128<rc>(k);                                                 \
  store(rk + 4 * (i), Dec && (i) != 10 ? _mm_aesimc_si128(k) : k)
  ZYN_STEP(1, 0x01);
  ZYN_STEP(2, 0x02);
  ZYN_STEP(3, 0x04);
  ZYN_STEP(4, 0x08);
  ZYN_STEP(5, 0x10);
  ZYN_STEP(6, 0x20);
  ZYN_STEP(7, 0x40);
  ZYN_STEP(8, 0x80);
  ZYN_STEP(9, 0x1b);
  ZYN_STEP(10, 0x36);
#undef ZYN_STEP
}

// AES-256: round keys alternate between the two halves of the key.
template <int kRc>
ZYN_AESNI void step256(V &a, V &b) {
  a = _mm_xor_si128(
      fold(a), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(b, kRc), 0xff));
  b = _mm_xor_si128(
      fold(b), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(a, 0), 0xaa));
}

template <bool Dec>
ZYN_AESNI void expand_256(const uint8_t *in, uint32_t *rk) {
  V a = load(in), b = load(in + 16);
  store(rk, a);
  store(rk + 4, Dec ? _mm_aesimc_si128(b) : b);
#define ZYN_STEP(i, rc)                                   \
  step256<rc>(a, b);                                      \
  store(rk + 8 * (i), Dec ? _mm_aesimc_si128(a) : a);     \
  store(rk + 8 * (i) + 4, Dec ? _mm_aesimc_si128(b) : b)
  ZYN_STEP(1, 0x01);
  ZYN_STEP(2, 0x02);
  ZYN_STEP(3, 0x04);
  ZYN_STEP(4, 0x08);
  ZYN_STEP(5, 0x10);
  ZYN_STEP(6, 0x20);
#undef ZYN_STEP
  // Round key 14 is the first half of a seventh step.
  a = _mm_xor_si128(
      fold(a), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(b, 0x40), 0xff));
  store(rk + 56, a);
}

// AES-192: six key words per step.  The working words are kept as w0..w3
// (a vector) and w4, w5 (two lanes of another); each step makes six new
// words, stored straight into the schedule (no copy of it on the stack).
template <int kRc>
ZYN_AESNI void step192(V &lo, V &hi) {
  // lo = w0..w3, hi lanes 0, 1 = w4, w5 (lanes 2, 3 unused).
  // AESKEYGENASSIST of hi gives SubWord(RotWord(w5)) ^ Rcon in lane 1.
  const V t = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(hi, kRc), 0x55);
  lo = _mm_xor_si128(fold(lo), t);
  // w4' = w4 ^ w3', w5' = w5 ^ w4 ^ w3'.
  const V h = _mm_xor_si128(hi, _mm_slli_si128(hi, 4));
  hi = _mm_xor_si128(h, _mm_shuffle_epi32(lo, 0xff));
}

// Words 0..51.  Step s writes words 6s..6s+5; of the eighth step's six only
// the first four belong to round key 12, and words 52.. stay untouched.
ZYN_AESNI void expand_192(const uint8_t *in, uint32_t *rk) {
  V lo = load(in);
  V hi = _mm_loadl_epi64(reinterpret_cast<const V *>(in + 16));
  store(rk, lo);
  _mm_storel_epi64(reinterpret_cast<V *>(rk + 4), hi);
#define ZYN_STEP(s, rc)                                          \
  step192<rc>(lo, hi);                                           \
  store(rk + 6 * (s), lo);                                       \
  _mm_storel_epi64(reinterpret_cast<V *>(rk + 6 * (s) + 4), hi)
  ZYN_STEP(1, 0x01);
  ZYN_STEP(2, 0x02);
  ZYN_STEP(3, 0x04);
  ZYN_STEP(4, 0x08);
  ZYN_STEP(5, 0x10);
  ZYN_STEP(6, 0x20);
  ZYN_STEP(7, 0x40);
#undef ZYN_STEP
  step192<0x80>(lo, hi);
  store(rk + 48, lo);
}

// InvMixColumns on round keys 1..rounds-1 (FIPS-197 5.3.5).
ZYN_AESNI_FN void enc_to_dec(uint32_t *rk, int rounds) {
  #pragma GCC unroll 16
  for (int r = 1; r < rounds; ++r) {
    store(rk + 4 * r, _mm_aesimc_si128(key(rk, r)));
  }
}

// --- block transforms ---------------------------------------------------------
// The round keys of a call, loaded once into registers; R is the round
// count, fixed per call so that the rounds unroll.
template <int R>
struct Keys {
  V k[R + 1];
};

template <int R>
ZYN_AESNI Keys<R> load_keys(const uint32_t *rk) {
  Keys<R> ks;
  #pragma GCC unroll 16
  for (int r = 0; r <= R; ++r) ks.k[r] = key(rk, r);
  return ks;
}

template <int R>
ZYN_AESNI V encrypt1(const Keys<R> &ks, V s) {
  s = _mm_xor_si128(s, ks.k[0]);
  #pragma GCC unroll 16
  for (int r = 1; r < R; ++r) s = _mm_aesenc_si128(s, ks.k[r]);
  return _mm_aesenclast_si128(s, ks.k[R]);
}

// The equivalent inverse cipher: round keys R..0 of a converted schedule.
template <int R>
ZYN_AESNI V decrypt1(const Keys<R> &ks, V s) {
  s = _mm_xor_si128(s, ks.k[R]);
  #pragma GCC unroll 16
  for (int r = R - 1; r > 0; --r) s = _mm_aesdec_si128(s, ks.k[r]);
  return _mm_aesdeclast_si128(s, ks.k[0]);
}

// Eight independent blocks in flight: the AES units are pipelined, and one
// block alone waits on each round's latency.
constexpr int kLanes = 8;

template <int R>
ZYN_AESNI void encrypt8(const Keys<R> &ks, V *s) {
  #pragma GCC unroll 16
  for (int j = 0; j < kLanes; ++j) s[j] = _mm_xor_si128(s[j], ks.k[0]);
  #pragma GCC unroll 16
  for (int r = 1; r < R; ++r) {
    #pragma GCC unroll 16
    for (int j = 0; j < kLanes; ++j) s[j] = _mm_aesenc_si128(s[j], ks.k[r]);
  }
  #pragma GCC unroll 16
  for (int j = 0; j < kLanes; ++j) s[j] = _mm_aesenclast_si128(s[j], ks.k[R]);
}

template <int R>
ZYN_AESNI void decrypt8(const Keys<R> &ks, V *s) {
  #pragma GCC unroll 16
  for (int j = 0; j < kLanes; ++j) s[j] = _mm_xor_si128(s[j], ks.k[R]);
  #pragma GCC unroll 16
  for (int r = R - 1; r > 0; --r) {
    #pragma GCC unroll 16
    for (int j = 0; j < kLanes; ++j) s[j] = _mm_aesdec_si128(s[j], ks.k[r]);
  }
  #pragma GCC unroll 16
  for (int j = 0; j < kLanes; ++j) s[j] = _mm_aesdeclast_si128(s[j], ks.k[0]);
}

// The mode loops for one round count.
template <int R>
struct Modes {
  template <bool Encrypt>
  ZYN_AESNI static void ecb(const uint32_t *rk, const uint8_t *in,
                            size_t blocks, uint8_t *out) {
    const Keys<R> ks = load_keys<R>(rk);
    for (; blocks >= kLanes;
         blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
      V s[kLanes];
      #pragma GCC unroll 16
      for (int j = 0; j < kLanes; ++j) s[j] = load(in + 16 * j);
      if (Encrypt) {
        encrypt8(ks, s);
      } else {
        decrypt8(ks, s);
      }
      #pragma GCC unroll 16
      for (int j = 0; j < kLanes; ++j) store(out + 16 * j, s[j]);
    }
    for (; blocks != 0; --blocks, in += 16, out += 16) {
      store(out, Encrypt ? encrypt1(ks, load(in)) : decrypt1(ks, load(in)));
    }
  }

  ZYN_AESNI static void cbc_encrypt(const uint32_t *rk, const uint8_t *iv,
                                    const uint8_t *in, size_t blocks,
                                    uint8_t *out) {
    const Keys<R> ks = load_keys<R>(rk);
    V v = load(iv);
    for (; blocks != 0; --blocks, in += 16, out += 16) {
      v = encrypt1(ks, _mm_xor_si128(load(in), v));
      store(out, v);
    }
  }

  // Every ciphertext block of a group is loaded before any plaintext of
  // it is stored, so the chaining values survive in-place use.
  ZYN_AESNI static void cbc_decrypt(const uint32_t *rk, const uint8_t *iv,
                                    const uint8_t *in, size_t blocks,
                                    uint8_t *out) {
    const Keys<R> ks = load_keys<R>(rk);
    V v = load(iv);
    for (; blocks >= kLanes;
         blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
      V c[kLanes], s[kLanes];
      #pragma GCC unroll 16
      for (int j = 0; j < kLanes; ++j) s[j] = c[j] = load(in + 16 * j);
      decrypt8(ks, s);
      store(out, _mm_xor_si128(s[0], v));
      #pragma GCC unroll 16
      for (int j = 1; j < kLanes; ++j) {
        store(out + 16 * j, _mm_xor_si128(s[j], c[j - 1]));
      }
      v = c[kLanes - 1];
    }
    for (; blocks != 0; --blocks, in += 16, out += 16) {
      const V c = load(in);
      store(out, _mm_xor_si128(decrypt1(ks, c), v));
      v = c;
    }
  }

  // CFB-1 (SP 800-38A 6.3, s = 1): one block encryption per bit.  The
  // register is held byte-reversed, as a 128-bit integer with byte 0's
  // most significant bit on top (lane 1 = bytes 0..7, lane 0 = bytes
  // 8..15), so that the shift by one bit is two 64-bit shifts; it enters
  // the cipher reversed back into FIPS-197 byte order.
  ZYN_AESNI static void cfb1(const uint32_t *rk, const uint8_t *iv,
                             const uint8_t *in, size_t bytes, uint8_t *out,
                             bool encrypt) {
    const Keys<R> ks = load_keys<R>(rk);
    const V swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                14, 15);
    V reg = _mm_shuffle_epi8(load(iv), swap);
    for (; bytes != 0; --bytes, ++in, ++out) {
      const unsigned x8 = *in;
      unsigned y8 = 0;
      #pragma GCC unroll 16
      for (int bit = 7; bit >= 0; --bit) {
        const V o = encrypt1(ks, _mm_shuffle_epi8(reg, swap));
        const unsigned x = (x8 >> bit) & 1u;
        const unsigned y =
            x ^ ((static_cast<unsigned>(_mm_cvtsi128_si32(o)) >> 7) & 1u);
        y8 |= y << bit;
        const unsigned f = encrypt ? y : x;  // the ciphertext bit
        // reg = reg << 1 | f: lane 0's top bit moves to lane 1.
        const V carry = _mm_srli_epi64(_mm_slli_si128(reg, 8), 63);
        reg = _mm_or_si128(_mm_slli_epi64(reg, 1), carry);
        reg = _mm_or_si128(reg, _mm_cvtsi32_si128(static_cast<int>(f)));
      }
      *out = static_cast<uint8_t>(y8);
    }
  }
};

// One entry point per operation; the round count picks the unrolled loop.
#define ZYN_AESNI_DISPATCH(rounds, call) \
  do {                                   \
    if ((rounds) == 10) {                \
      Modes<10>::call;                   \
    } else if ((rounds) == 12) {         \
      Modes<12>::call;                   \
    } else {                             \
      Modes<14>::call;                   \
    }                                    \
  } while (0)

ZYN_AESNI_FN void expand(const uint8_t *k, uint32_t *rk, int rounds) {
  if (rounds == 10) {
    expand_128<false>(k, rk);
  } else if (rounds == 12) {
    expand_192(k, rk);
  } else {
    expand_256<false>(k, rk);
  }
}

ZYN_AESNI_FN void expand_dec(const uint8_t *k, uint32_t *rk, int rounds) {
  if (rounds == 10) {
    expand_128<true>(k, rk);
  } else if (rounds == 12) {
    expand_192(k, rk);
    enc_to_dec(rk, 12);
  } else {
    expand_256<true>(k, rk);
  }
}

ZYN_AESNI_FN void ecb_encrypt(const uint32_t *rk, int rounds,
                              const uint8_t *in, size_t blocks, uint8_t *out) {
  ZYN_AESNI_DISPATCH(rounds, template ecb<true>(rk, in, blocks, out));
}

ZYN_AESNI_FN void ecb_decrypt(const uint32_t *rk, int rounds,
                              const uint8_t *in, size_t blocks, uint8_t *out) {
  ZYN_AESNI_DISPATCH(rounds, template ecb<false>(rk, in, blocks, out));
}

ZYN_AESNI_FN void cbc_encrypt(const uint32_t *rk, int rounds, const uint8_t *iv,
                              const uint8_t *in, size_t blocks, uint8_t *out) {
  ZYN_AESNI_DISPATCH(rounds, cbc_encrypt(rk, iv, in, blocks, out));
}

ZYN_AESNI_FN void cbc_decrypt(const uint32_t *rk, int rounds, const uint8_t *iv,
                              const uint8_t *in, size_t blocks, uint8_t *out) {
  ZYN_AESNI_DISPATCH(rounds, cbc_decrypt(rk, iv, in, blocks, out));
}

ZYN_AESNI_FN void cfb1(const uint32_t *rk, int rounds, const uint8_t *iv,
                       const uint8_t *in, size_t bytes, uint8_t *out,
                       bool encrypt) {
  ZYN_AESNI_DISPATCH(rounds, cfb1(rk, iv, in, bytes, out, encrypt));
}

#undef ZYN_AESNI_DISPATCH

// --- VAES with AVX-512: four blocks per register --------------------------
// For ECB and CBC decryption, whose blocks are independent: sixteen blocks
// in flight in four registers.

#define ZYN_VAES __attribute__((target("aes,sse4.1,avx512f,vaes"), always_inline)) inline
#define ZYN_VAES_FN __attribute__((target("aes,sse4.1,avx512f,vaes")))

using W = __m512i;
constexpr int kWide = 4;  // registers of four blocks per group

template <int R>
struct WideKeys {
  W k[R + 1];
};

template <int R>
ZYN_VAES WideKeys<R> load_wide_keys(const uint32_t *rk) {
  WideKeys<R> ks;
#pragma GCC unroll 16
  for (int r = 0; r <= R; ++r) ks.k[r] = _mm512_broadcast_i32x4(key(rk, r));
  return ks;
}

template <int R, bool Encrypt>
ZYN_VAES void crypt_wide(const WideKeys<R> &ks, W *s) {
  const int first = Encrypt ? 0 : R;
#pragma GCC unroll 16
  for (int j = 0; j < kWide; ++j) s[j] = _mm512_xor_si512(s[j], ks.k[first]);
#pragma GCC unroll 16
  for (int i = 1; i < R; ++i) {
    const W k = ks.k[Encrypt ? i : R - i];
#pragma GCC unroll 16
    for (int j = 0; j < kWide; ++j) {
      s[j] = Encrypt ? _mm512_aesenc_epi128(s[j], k) : _mm512_aesdec_epi128(s[j], k);
    }
  }
  const W last = ks.k[Encrypt ? R : 0];
#pragma GCC unroll 16
  for (int j = 0; j < kWide; ++j) {
    s[j] = Encrypt ? _mm512_aesenclast_epi128(s[j], last)
                   : _mm512_aesdeclast_epi128(s[j], last);
  }
}

template <int R>
struct WideModes {
  template <bool Encrypt>
  ZYN_VAES static void ecb(const uint32_t *rk, const uint8_t *in,
                           size_t blocks, uint8_t *out) {
    const WideKeys<R> ks = load_wide_keys<R>(rk);
    for (; blocks >= 4 * kWide;
         blocks -= 4 * kWide, in += 64 * kWide, out += 64 * kWide) {
      W s[kWide];
#pragma GCC unroll 16
      for (int j = 0; j < kWide; ++j) s[j] = _mm512_loadu_si512(in + 64 * j);
      crypt_wide<R, Encrypt>(ks, s);
#pragma GCC unroll 16
      for (int j = 0; j < kWide; ++j) _mm512_storeu_si512(out + 64 * j, s[j]);
    }
    // The last blocks, fewer than a group, one register each.
    if (Encrypt) {
      ecb_encrypt(rk, R, in, blocks, out);
    } else {
      ecb_decrypt(rk, R, in, blocks, out);
    }
  }

  // The chaining value of block i is ciphertext block i - 1: the group's
  // ciphertext shifted by one block, with the last block of the group
  // before it (or the IV) in front.  All of a group is loaded before any
  // of it is stored, and the last ciphertext block is carried in a
  // register, so in-place use is safe.
  ZYN_VAES static void cbc_decrypt(const uint32_t *rk, const uint8_t *iv,
                                   const uint8_t *in, size_t blocks,
                                   uint8_t *out) {
    const WideKeys<R> ks = load_wide_keys<R>(rk);
    W prev = _mm512_broadcast_i32x4(load(iv));  // block 3 is the chain
    for (; blocks >= 4 * kWide;
         blocks -= 4 * kWide, in += 64 * kWide, out += 64 * kWide) {
      W c[kWide], s[kWide];
#pragma GCC unroll 16
      for (int j = 0; j < kWide; ++j) s[j] = c[j] = _mm512_loadu_si512(in + 64 * j);
      crypt_wide<R, false>(ks, s);
      _mm512_storeu_si512(out, _mm512_xor_si512(s[0], _mm512_alignr_epi64(c[0], prev, 6)));
#pragma GCC unroll 16
      for (int j = 1; j < kWide; ++j) {
        _mm512_storeu_si512(out + 64 * j,
                            _mm512_xor_si512(s[j], _mm512_alignr_epi64(c[j], c[j - 1], 6)));
      }
      prev = c[kWide - 1];
    }
    uint8_t chain[16];
    _mm_storeu_si128(reinterpret_cast<V *>(chain), _mm512_extracti32x4_epi32(prev, 3));
    aesni::cbc_decrypt(rk, R, chain, in, blocks, out);
  }
};

#define ZYN_VAES_DISPATCH(rounds, call) \
  do {                                  \
    if ((rounds) == 10) {               \
      WideModes<10>::call;              \
    } else if ((rounds) == 12) {        \
      WideModes<12>::call;              \
    } else {                            \
      WideModes<14>::call;              \
    }                                   \
  } while (0)

ZYN_VAES_FN void vaes_ecb_encrypt(const uint32_t *rk, int rounds,
                                  const uint8_t *in, size_t blocks,
                                  uint8_t *out) {
  ZYN_VAES_DISPATCH(rounds, template ecb<true>(rk, in, blocks, out));
}

ZYN_VAES_FN void vaes_ecb_decrypt(const uint32_t *rk, int rounds,
                                  const uint8_t *in, size_t blocks,
                                  uint8_t *out) {
  ZYN_VAES_DISPATCH(rounds, template ecb<false>(rk, in, blocks, out));
}

ZYN_VAES_FN void vaes_cbc_decrypt(const uint32_t *rk, int rounds,
                                  const uint8_t *iv, const uint8_t *in,
                                  size_t blocks, uint8_t *out) {
  ZYN_VAES_DISPATCH(rounds, cbc_decrypt(rk, iv, in, blocks, out));
}

#undef ZYN_VAES_DISPATCH

// ECB or CBC, as the engine interface takes them.
ZYN_AESNI_FN void encrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                              const uint8_t *in, size_t blocks, uint8_t *out) {
  if (iv != nullptr) {
    cbc_encrypt(rk, rounds, iv, in, blocks, out);
  } else {
    ecb_encrypt(rk, rounds, in, blocks, out);
  }
}

ZYN_AESNI_FN void decrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                              const uint8_t *in, size_t blocks, uint8_t *out) {
  if (iv != nullptr) {
    cbc_decrypt(rk, rounds, iv, in, blocks, out);
  } else {
    ecb_decrypt(rk, rounds, in, blocks, out);
  }
}

ZYN_VAES_FN void vaes_decrypt_run(const uint32_t *rk, int rounds,
                                  const uint8_t *iv, const uint8_t *in,
                                  size_t blocks, uint8_t *out) {
  if (iv != nullptr) {
    vaes_cbc_decrypt(rk, rounds, iv, in, blocks, out);
  } else {
    vaes_ecb_decrypt(rk, rounds, in, blocks, out);
  }
}

// CBC encryption is one chain: VAES has nothing to add to it.
ZYN_VAES_FN void vaes_encrypt_run(const uint32_t *rk, int rounds,
                                  const uint8_t *iv, const uint8_t *in,
                                  size_t blocks, uint8_t *out) {
  if (iv != nullptr) {
    cbc_encrypt(rk, rounds, iv, in, blocks, out);
  } else {
    vaes_ecb_encrypt(rk, rounds, in, blocks, out);
  }
}

// see aes_engine.hpp
const Engine kEngine = {"aesni",     expand,      enc_to_dec, expand_dec,
                        encrypt_run, decrypt_run, cfb1};

}  // namespace aesni

// see aes_engine.hpp.  VAES: AES-NI with AVX-512 for ECB and CBC
// decryption, AES-NI's key operations, CBC encryption and CFB-1.
namespace vaes {
const Engine kEngine = {"vaes",           aesni::expand,           aesni::enc_to_dec,
                        aesni::expand_dec, aesni::vaes_encrypt_run, aesni::vaes_decrypt_run,
                        aesni::cfb1};
}  // namespace vaes

}  // namespace aes
}  // namespace zyncipher

#endif  // ZYN_AES_ENGINE_AESNI
