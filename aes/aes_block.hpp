// SPDX-License-Identifier: MIT
// What every AES engine works with: the 16-byte block as four column words
// (State), the round keys of the records (rijndael_roundKeys, FIPS-197
// bytes on every host) read and written as column words, and the block
// loads and stores, with the aligned fast path.
#ifndef ZYNCIPHER_AES_BLOCK_HPP
#define ZYNCIPHER_AES_BLOCK_HPP

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <zyncipher/rijndael.h>

namespace zyncipher {
namespace aes {

// The bytes of one block.
constexpr size_t kBlockBytes = 16;

inline uint32_t load32_le(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void store32_le(uint8_t *p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w);
  p[1] = static_cast<uint8_t>(w >> 8);
  p[2] = static_cast<uint8_t>(w >> 16);
  p[3] = static_cast<uint8_t>(w >> 24);
}

// Round-key words.  rijndael_roundKeys holds FIPS-197 bytes on every host,
// so an aligned host word is the column word on a little-endian host and
// its byte reversal on a big-endian one; the choice is made at compile
// time, and on little-endian hosts it is a plain aligned load.
inline uint32_t host_to_column(uint32_t w) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap32(w);
#else
  return w;
#endif
}
inline uint32_t rk_word(const uint32_t *rk, int i) {
  return host_to_column(rk[i]);
}
inline void rk_set(uint32_t *rk, int i, uint32_t column) {
  rk[i] = host_to_column(column);
}

// The four column words of a block between the first round-key XOR and
// the final store.
struct State {
  uint32_t s0, s1, s2, s3;
};

// The aligned fast path, the one place where a block moves as host words:
// when p is 4-byte aligned, its 16 bytes are copied through a pointer the
// compiler is told is aligned (ARMv5TE then loads and stores words instead
// of single bytes; an unaligned word access would fault or rotate there),
// and host_to_column gives the column words on either byte order.
// Otherwise the bytes go one at a time.  On 32-bit ARM cores that read
// and write words at any address (ARMv6 and later, __ARM_FEATURE_UNALIGNED)
// GCC already merges the byte accesses into word accesses, so the test
// would only cost: there the byte path is the only one.  (On x86-64 GCC
// 12 merges them only partly; the aligned path pays there.)
#if defined(__ARM_FEATURE_UNALIGNED)
#define ZYN_AES_ALIGNED_PATH 0
#else
#define ZYN_AES_ALIGNED_PATH 1
#endif
inline bool aligned4(const void *p) {
  return (reinterpret_cast<uintptr_t>(p) & 3u) == 0;
}
inline bool word_aligned(const void *p) { return ZYN_AES_ALIGNED_PATH && aligned4(p); }

// The byte path alone: where two blocks go through the rounds together,
// the core has work to overlap with the loads, and the tests would only
// cost (x86-64 ECB is slower with them).
inline State load_bytes(const uint8_t *in) {
  return State{load32_le(in), load32_le(in + 4), load32_le(in + 8),
               load32_le(in + 12)};
}
inline void store_bytes(uint8_t *out, const State &s) {
  store32_le(out, s.s0);
  store32_le(out + 4, s.s1);
  store32_le(out + 8, s.s2);
  store32_le(out + 12, s.s3);
}

inline State load_block(const uint8_t *in) {
  if (word_aligned(in)) {
    uint32_t w[4];
    memcpy(w, __builtin_assume_aligned(in, 4), sizeof w);
    return State{host_to_column(w[0]), host_to_column(w[1]),
                 host_to_column(w[2]), host_to_column(w[3])};
  }
  return State{load32_le(in), load32_le(in + 4), load32_le(in + 8),
               load32_le(in + 12)};
}

inline void store_block(uint8_t *out, const State &s) {
  if (word_aligned(out)) {
    const uint32_t w[4] = {host_to_column(s.s0), host_to_column(s.s1),
                           host_to_column(s.s2), host_to_column(s.s3)};
    memcpy(__builtin_assume_aligned(out, 4), w, sizeof w);
    return;
  }
  store32_le(out, s.s0);
  store32_le(out + 4, s.s1);
  store32_le(out + 8, s.s2);
  store32_le(out + 12, s.s3);
}

inline uint32_t b0(uint32_t w) { return w & 0xffu; }
inline uint32_t b1(uint32_t w) { return (w >> 8) & 0xffu; }
inline uint32_t b2(uint32_t w) { return (w >> 16) & 0xffu; }
inline uint32_t b3(uint32_t w) { return w >> 24; }

#if defined(__GNUC__)
#define ZYN_AES_INLINE inline __attribute__((always_inline))
#else
#define ZYN_AES_INLINE inline
#endif
// Out of line and not cloned per call site (GCC would otherwise make a
// second copy tailored to a constant argument).
#if defined(__clang__)
#define ZYN_AES_OUTLINE __attribute__((noinline))
#elif defined(__GNUC__)
#define ZYN_AES_OUTLINE __attribute__((noinline, noclone))
#else
#define ZYN_AES_OUTLINE
#endif


ZYN_AES_INLINE State xor_key(State s, const uint32_t *k) {
  s.s0 ^= rk_word(k, 0);
  s.s1 ^= rk_word(k, 1);
  s.s2 ^= rk_word(k, 2);
  s.s3 ^= rk_word(k, 3);
  return s;
}

// Column-wise XOR of two blocks (CBC chaining).
ZYN_AES_INLINE State xor_state(State a, const State &b) {
  a.s0 ^= b.s0;
  a.s1 ^= b.s1;
  a.s2 ^= b.s2;
  a.s3 ^= b.s3;
  return a;
}

}  // namespace aes
}  // namespace zyncipher

#endif
