// SPDX-License-Identifier: MIT
// Small fixed-size copies and fills for the front end and the descriptors:
// one block (8 or 16 bytes) or an IV, between buffers of the context
// (4-byte aligned) and the caller's.  On cores without unaligned word
// access (32-bit ARM before ARMv6) a memcpy of bytes the compiler cannot
// prove aligned becomes a C library call, which costs more than the copy
// itself for 16 bytes: there both ends are checked and, when aligned, the
// bytes move as words.  Elsewhere a fixed-size memcpy is already a few
// word moves.
#ifndef ZYNCIPHER_CIPHER_BYTES_HPP
#define ZYNCIPHER_CIPHER_BYTES_HPP

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__arm__) && !defined(__ARM_FEATURE_UNALIGNED)
#define ZYN_STRICT_ALIGNMENT 1
#else
#define ZYN_STRICT_ALIGNMENT 0
#endif

namespace zyncipher {

inline bool both_aligned4(const void *a, const void *b) {
  return ((reinterpret_cast<uintptr_t>(a) | reinterpret_cast<uintptr_t>(b)) &
          3u) == 0;
}

// Copies N bytes (a multiple of 4) from src to dst, disjoint buffers:
// as words when both are 4-byte aligned, else through memcpy.
template <size_t N>
inline void copy_fixed(uint8_t *dst, const uint8_t *src) {
  static_assert(N % 4 == 0 && N <= 16, "whole words of at most one block");
  if (ZYN_STRICT_ALIGNMENT && both_aligned4(dst, src)) {
    memcpy(__builtin_assume_aligned(dst, 4), __builtin_assume_aligned(src, 4),
           N);
  } else {
    memcpy(dst, src, N);
  }
}

// Copies n bytes (0 <= n <= 16) from src to dst, disjoint buffers: the
// block and IV sizes of the library's descriptors (8 and 16) by words.
inline void copy_small(uint8_t *dst, const uint8_t *src, size_t n) {
  if (n == 16) {
    copy_fixed<16>(dst, src);
  } else if (n == 8) {
    copy_fixed<8>(dst, src);
  } else if (n != 0) {
    memcpy(dst, src, n);
  }
}

// Sets n bytes (0 <= n <= 16) at p to v: 8 or 16 of them as words when p
// is 4-byte aligned.
inline void fill_small(uint8_t *p, int v, size_t n) {
  const uint32_t w = 0x01010101u * static_cast<uint8_t>(v);
  const uint32_t words[4] = {w, w, w, w};
  if (!ZYN_STRICT_ALIGNMENT && (n == 16 || n == 8)) {
    memcpy(p, words, n == 16 ? 16 : 8);
  } else if (n == 16 && both_aligned4(p, words)) {
    memcpy(__builtin_assume_aligned(p, 4), words, 16);
  } else if (n == 8 && both_aligned4(p, words)) {
    memcpy(__builtin_assume_aligned(p, 4), words, 8);
  } else if (n != 0) {
    memset(p, v, n);
  }
}

}  // namespace zyncipher

#endif
