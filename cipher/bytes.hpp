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

#include <zyncipher/cipher.h>

#if defined(__arm__) && !defined(__ARM_FEATURE_UNALIGNED)
#define ZYN_STRICT_ALIGNMENT 1
#else
#define ZYN_STRICT_ALIGNMENT 0
#endif

// There the word paths with their checks are some thirty instructions per
// copy, so the helpers below (and the descriptors' other small copies)
// stay out of line, one copy in the library, reached by direct calls
// (inline functions are hidden): a call costs a few instructions, an
// inlined copy at every site a flash-constrained image's space.
// Elsewhere they are a few moves, inlined.
// For the same reason the front end's shortcuts for a message in one
// call, which save instructions but repeat code, are left out there.
#if ZYN_STRICT_ALIGNMENT
#define ZYN_SMALL_OUTLINE __attribute__((noinline))
#define ZYN_FRONT_END_SHORTCUTS 0
#else
#define ZYN_SMALL_OUTLINE
#define ZYN_FRONT_END_SHORTCUTS 1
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
ZYN_SMALL_OUTLINE inline void copy_small(uint8_t *dst, const uint8_t *src, size_t n) {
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
ZYN_SMALL_OUTLINE inline void fill_small(uint8_t *p, int v, size_t n) {
  const uint32_t w = 0x01010101u * static_cast<uint8_t>(v);
  if (n != 16 && n != 8) {
    if (n != 0) memset(p, v, n);
  } else if (!ZYN_STRICT_ALIGNMENT) {
    // Fixed sizes, so that each copy is a store or two.
    const uint32_t words[4] = {w, w, w, w};
    if (n == 16) {
      memcpy(p, words, 16);
    } else {
      memcpy(p, words, 8);
    }
  } else if ((reinterpret_cast<uintptr_t>(p) & 3u) == 0) {
    for (size_t at = 0; at < n; at += 4) {
      memcpy(__builtin_assume_aligned(p + at, 4), &w, 4);
    }
  } else {
    memset(p, v, n);
  }
}

// The IV part of the library's init operations: initial_iv from iv when
// given, then working_iv from initial_iv (iv_len bytes each).
ZYN_SMALL_OUTLINE inline void restart_iv(CIPHER_Context *ctx,
                                         const uint8_t *iv) {
  const size_t n = static_cast<size_t>(ctx->iv_len);
  if (iv != nullptr) copy_small(ctx->initial_iv, iv, n);
  copy_small(ctx->working_iv, ctx->initial_iv, n);
}

}  // namespace zyncipher

#endif
