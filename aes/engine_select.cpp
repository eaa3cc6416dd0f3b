// The choice of AES engine, made in one place.  x86-64: the CPU's AES-NI
// (and VAES with AVX-512) found with CPUID at the first call and kept in a
// relaxed atomic, the library's only mutable state besides des_check_key;
// racing first calls store the same value.  32-bit ARM: the Crypto
// Extensions engine when built with ZYNCIPHER_ARM_CE.  Round counts other
// than 10, 12 and 14 always take the table engine.
#include "aes/aes_engine.hpp"

#include <string.h>

#if ZYN_AES_ENGINE_AESNI
#include <cpuid.h>
#endif

namespace zyncipher {
namespace aes {
namespace {

#if ZYN_AES_ENGINE_AESNI

// XCR0: the OS saves the SSE, AVX and AVX-512 register state (bits 1, 2,
// 5, 6, 7).
bool os_saves_zmm() {
  unsigned lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (lo & 0xe6u) == 0xe6u;
}

const Engine *detect() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return nullptr;
  const bool aes = (c >> 25) & 1, sse41 = (c >> 19) & 1, ssse3 = (c >> 9) & 1;
  const bool osxsave = (c >> 27) & 1;
  if (!aes || !sse41 || !ssse3) return nullptr;
  if (osxsave && __get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    const bool avx512f = (b >> 16) & 1, vaes = (c >> 9) & 1;
    if (avx512f && vaes && os_saves_zmm()) return &kVaesEngine;
  }
  return &kAesniEngine;
}

// nullptr: not yet looked at; kNone: no hardware engine.
const Engine kNone = {};
const Engine *g_hardware = nullptr;

#endif

// Set by force_engine (tests): an engine to use instead of the choice.
const Engine *g_forced = nullptr;

}  // namespace

// see aes_engine.hpp
const Engine *hardware_engine() {
  const Engine *forced = __atomic_load_n(&g_forced, __ATOMIC_RELAXED);
  if (forced != nullptr) return forced == &kTableEngine ? nullptr : forced;
#if ZYN_AES_ENGINE_AESNI
  const Engine *e = __atomic_load_n(&g_hardware, __ATOMIC_RELAXED);
  if (e == nullptr) {
    e = detect();
    if (e == nullptr) e = &kNone;
    __atomic_store_n(&g_hardware, e, __ATOMIC_RELAXED);
  }
  return e == &kNone ? nullptr : e;
#elif ZYN_AES_ENGINE_ARMCE
  return &kArmceEngine;
#else
  return nullptr;
#endif
}

// see aes_engine.hpp
bool force_engine(const char *name) {
  const Engine *e = nullptr;
  if (name == nullptr) {
    __atomic_store_n(&g_forced, e, __ATOMIC_RELAXED);
    return true;
  }
  if (strcmp(name, "table") == 0) e = &kTableEngine;
#if ZYN_AES_ENGINE_AESNI
  __atomic_store_n(&g_forced, static_cast<const Engine *>(nullptr), __ATOMIC_RELAXED);
  const Engine *hw = hardware_engine();
  if (strcmp(name, "aesni") == 0 && hw != nullptr) e = &kAesniEngine;
  if (strcmp(name, "vaes") == 0 && hw == &kVaesEngine) e = &kVaesEngine;
#elif ZYN_AES_ENGINE_ARMCE
  if (strcmp(name, "armce") == 0) e = &kArmceEngine;
#endif
  if (e == nullptr) return false;
  __atomic_store_n(&g_forced, e, __ATOMIC_RELAXED);
  return true;
}

// see aes_engine.hpp
const char *engine_name(int rounds) {
  const Engine *hw = rounds == 10 || rounds == 12 || rounds == 14
                         ? hardware_engine()
                         : nullptr;
  return hw != nullptr ? hw->name : "table";
}

}  // namespace aes
}  // namespace zyncipher
