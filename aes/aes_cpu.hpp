// SPDX-License-Identifier: MIT
// What the x86-64 CPU offers the AES engines, from CPUID and XGETBV (no C
// library call): AES-NI with SSSE3 and SSE4.1, and VAES with AVX-512 where
// the OS also saves the AVX-512 state; none on other hosts.  Header-only,
// so that the zyncipher command can say which engine the library picks.
#ifndef ZYNCIPHER_AES_CPU_HPP
#define ZYNCIPHER_AES_CPU_HPP

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

namespace zyncipher {
namespace aes {

enum class X86Aes { kNone, kAesni, kVaes };

inline X86Aes x86_aes() {
#if defined(__x86_64__) && defined(__GNUC__)
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return X86Aes::kNone;
  const bool aes = (c >> 25) & 1, sse41 = (c >> 19) & 1, ssse3 = (c >> 9) & 1;
  const bool osxsave = (c >> 27) & 1;
  if (!aes || !sse41 || !ssse3) return X86Aes::kNone;
  if (osxsave && __get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    const bool avx512f = (b >> 16) & 1, vaes = (c >> 9) & 1;
    // XCR0: the SSE, AVX and AVX-512 state (bits 1, 2, 5, 6, 7).
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if (avx512f && vaes && (lo & 0xe6u) == 0xe6u) return X86Aes::kVaes;
  }
  return X86Aes::kAesni;
#else
  return X86Aes::kNone;
#endif
}

// The questions of the AES-NI and VAES engines (aes_engine.hpp).
inline bool x86_has_aesni() { return x86_aes() != X86Aes::kNone; }
inline bool x86_has_vaes() { return x86_aes() == X86Aes::kVaes; }

}  // namespace aes
}  // namespace zyncipher

#endif
