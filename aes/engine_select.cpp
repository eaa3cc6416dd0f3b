// SPDX-License-Identifier: MIT
// The choice of AES engine, made in one place.  x86-64: AES-NI, and VAES
// with AVX-512 where the CPU and the OS have them, found with CPUID and
// XGETBV at the first call (no C library call) and kept in a relaxed
// atomic: the library's only mutable state besides des_check_key (and the
// tests' switch, force_engine, which only tests write).  Racing first calls
// store the same value.  32-bit ARM: the Crypto Extensions engine when
// built with ZYNCIPHER_ARM_CE, for cores with the ARMv8 Crypto Extensions,
// unchecked (asking the kernel would take a C library call; the zyncipher
// command checks before it calls the library).  Round counts other than
// 10, 12 and 14 always take the table engine.
#include "aes/aes_engine.hpp"

#include "aes/aes_internal.hpp"

#include "aes/aes_cpu.hpp"

namespace zyncipher {
namespace aes {

// see aes_engine.hpp
const Engine kTableEngine = {"table",           table_expand,
                             table_enc_to_dec,  nullptr,
                             table_encrypt_run, table_decrypt_run,
                             table_cfb1};

namespace {

#if ZYN_AES_ENGINE_AESNI
const Engine *detect() {
  switch (x86_aes()) {
    case X86Aes::kVaes:
      return &kVaesEngine;
    case X86Aes::kAesni:
      return &kAesniEngine;
    default:
      return kSoftwareEngine;
  }
}
#endif

}  // namespace

#if ZYN_AES_ENGINE_CHOICE
// see aes_engine.hpp
const Engine *g_forced_engine = nullptr;
const Engine *g_cpu_engine = nullptr;

// see aes_engine.hpp
const Engine *find_cpu_engine() {
#if ZYN_AES_ENGINE_AESNI
  const Engine *e = detect();
#elif ZYN_AES_ENGINE_ARMCE
  const Engine *e = &kArmceEngine;
#else
  const Engine *e = kSoftwareEngine;
#endif
  __atomic_store_n(&g_cpu_engine, e, __ATOMIC_RELAXED);
  return e;
}

#endif

#if ZYN_AES_ENGINE_AESNI
// The engine of this CPU, looked for once.
static const Engine *cpu_engine() {
  const Engine *e = __atomic_load_n(&g_cpu_engine, __ATOMIC_RELAXED);
  return e != nullptr ? e : find_cpu_engine();
}
#endif

// see aes_engine.hpp
const Engine *engine_record(EngineId id) {
  switch (id) {
    case EngineId::kTable:
      return &kTableEngine;
#if ZYN_AES_ENGINE_AESNI
    case EngineId::kAesni:
      return cpu_engine() != kSoftwareEngine ? &kAesniEngine : nullptr;
    case EngineId::kVaes:
      return cpu_engine() == &kVaesEngine ? &kVaesEngine : nullptr;
#endif
#if ZYN_AES_ENGINE_ARMCE
    case EngineId::kArmce:
      return &kArmceEngine;
#endif
#if ZYN_AES_ENGINE_BITSLICED
    case EngineId::kBitsliced:
      return &kBitslicedEngine;
#endif
    default:
      return nullptr;
  }
}

// see aes_engine.hpp
bool force_engine(EngineId id) {
#if ZYN_AES_ENGINE_CHOICE
  if (id == EngineId::kAutomatic) {
    __atomic_store_n(&g_forced_engine, static_cast<const Engine *>(nullptr), __ATOMIC_RELAXED);
    return true;
  }
  const Engine *e = engine_record(id);
  if (e == nullptr) return false;
  __atomic_store_n(&g_forced_engine, e, __ATOMIC_RELAXED);
  return true;
#else
  return id == EngineId::kAutomatic || id == EngineId::kTable;
#endif
}

}  // namespace aes
}  // namespace zyncipher
