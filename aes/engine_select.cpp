// SPDX-License-Identifier: MIT
// The choice of AES engine, made in one place from the list of
// aes_engine.hpp, and the operations of engine_select.hpp that run through
// it.
//
// Where the build alone decides (every build but x86-64 with the hardware
// engines) the choice is a constant: the calls go straight to the
// engine's functions and nothing here is mutable.  x86-64: AES-NI, and
// VAES with AVX-512 where the CPU and the OS have them, found with CPUID
// and XGETBV at the first call (no C library call) and kept in a relaxed
// atomic: the library's only mutable state besides des_check_key.  Racing
// first calls store the same value.  32-bit ARM: the Crypto Extensions
// engine when built with ZYNCIPHER_ARM_CE, for cores with the ARMv8
// Crypto Extensions, unchecked (asking the kernel would take a C library
// call; the zyncipher command checks before it calls the library).
// Round counts other than 10, 12 and 14 take the build's software engine.
//
// Built a second time with ZYNCIPHER_ENGINE_TESTING for the tests' archive
// (zyncipher_testing): that copy alone has force_engine and engine_record.
#include "aes/engine_select.hpp"

#include "aes/aes_block.hpp"
#include "aes/aes_engine.hpp"

namespace zyncipher {
namespace aes {
namespace {

// The record of engine Id where the build has it, nullptr otherwise (an
// engine that is not built is named only in discarded statements).
template <EngineId Id>
constexpr const Engine *record_of() {
#define ZYN_AES_RECORD_IF(I, space, name, built, ...) \
  if constexpr (Id == EngineId::I && (built) != 0) return &space::kEngine; else
  ZYN_AES_ENGINES(ZYN_AES_RECORD_IF) return nullptr;
#undef ZYN_AES_RECORD_IF
}

// The records, in the order of kEngineList.
#define ZYN_AES_RECORD(Id, ...) record_of<EngineId::Id>(),
[[maybe_unused]] constexpr const Engine *kRecords[] = {ZYN_AES_ENGINES(ZYN_AES_RECORD)};
#undef ZYN_AES_RECORD

// Engine Id's entry points as a record that the compiler sees whole, so
// that the calls through it are direct: for the engines the build picks
// by itself (a one-pass expand_dec is not used there).
template <EngineId Id>
constexpr Engine entry_points() {
#define ZYN_AES_ENTRY_IF(I, space, name, ...)                                       \
  if constexpr (Id == EngineId::I)                                                  \
    return Engine{name, space::expand, space::enc_to_dec, nullptr, space::encrypt_run, \
                  space::decrypt_run, space::cfb1};                                 \
  else
  ZYN_AES_ENGINES(ZYN_AES_ENTRY_IF) return Engine{};
#undef ZYN_AES_ENTRY_IF
}

// The first engine of the list that is built, serves 10, 12 and 14 rounds
// (aes_key_size) or every round count, and asks the CPU nothing.
constexpr size_t built_choice(bool aes_key_size) {
  size_t i = 0;
  while (!(kEngineList[i].built && !kEngineList[i].asks_cpu &&
           kEngineList[i].serves_rounds(aes_key_size ? 10 : 1))) {
    ++i;
  }
  return i;
}

constexpr bool list_asks_cpu() {
  for (const EngineFacts &e : kEngineList) {
    if (e.built && e.asks_cpu) return true;
  }
  return false;
}
static_assert(list_asks_cpu() == (ZYN_AES_CHOICE_AT_RUN_TIME != 0),
              "ZYN_AES_CHOICE_AT_RUN_TIME (aes_engine.hpp) must say whether "
              "the list asks the CPU");

// The build's software engine, and its engine for 10, 12 and 14 rounds
// where the CPU is not asked (the same one where the build has no
// hardware engine).
constexpr size_t kSoftwareAt = built_choice(false);
constexpr size_t kAesAt = built_choice(true);
constexpr Engine kSoftware = entry_points<kEngineList[kSoftwareAt].id>();
[[maybe_unused]] constexpr Engine kBuiltAes = entry_points<kEngineList[kAesAt].id>();

#if ZYN_AES_CHOICE_AT_RUN_TIME
// The engine for 10, 12 and 14 rounds on this CPU (nullptr: not yet looked
// for), and the look that fills it in.
const Engine *g_cpu_engine = nullptr;

ZYN_AES_OUTLINE const Engine *find_cpu_engine() {
  const Engine *e = kRecords[chosen_engine(10)];
  __atomic_store_n(&g_cpu_engine, e, __ATOMIC_RELAXED);
  return e;
}

ZYN_AES_INLINE const Engine &cpu_engine() {
  const Engine *e = __atomic_load_n(&g_cpu_engine, __ATOMIC_RELAXED);
  return *(e != nullptr ? e : find_cpu_engine());
}
#endif

#if defined(ZYNCIPHER_ENGINE_TESTING)
// The place in the list of the engine a test forced (-1: none).
int g_forced = -1;

ZYN_AES_INLINE const Engine *forced_engine(int rounds) {
  const int i = __atomic_load_n(&g_forced, __ATOMIC_RELAXED);
  return i >= 0 && kEngineList[i].serves_rounds(rounds) ? kRecords[i] : nullptr;
}
#endif

// call(engine) with the engine that serves the round count.
template <class Call>
ZYN_AES_INLINE void with_engine(int rounds, Call call) {
#if defined(ZYNCIPHER_ENGINE_TESTING)
  if (const Engine *f = forced_engine(rounds)) {
    call(*f);
    return;
  }
#endif
  if constexpr (ZYN_AES_CHOICE_AT_RUN_TIME || kAesAt != kSoftwareAt) {
    if (rounds == 10 || rounds == 12 || rounds == 14) {
#if ZYN_AES_CHOICE_AT_RUN_TIME
      call(cpu_engine());
#else
      call(kBuiltAes);
#endif
      return;
    }
  }
  call(kSoftware);
}

}  // namespace

// see engine_select.hpp
void encrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                 const uint8_t *in, size_t blocks, uint8_t *out) {
  with_engine(rounds, [&](const Engine &e) { e.encrypt_run(rk, rounds, iv, in, blocks, out); });
}

// see engine_select.hpp
void decrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                 const uint8_t *in, size_t blocks, uint8_t *out) {
  with_engine(rounds, [&](const Engine &e) { e.decrypt_run(rk, rounds, iv, in, blocks, out); });
}

// see engine_select.hpp
void cfb1(const uint32_t *rk, int rounds, const uint8_t *iv, const uint8_t *in,
          size_t bytes, uint8_t *out, bool encrypt) {
  with_engine(rounds, [&](const Engine &e) { e.cfb1(rk, rounds, iv, in, bytes, out, encrypt); });
}

// see engine_select.hpp
void key_sched(const uint8_t *key, uint32_t *rk, int rounds) {
  with_engine(rounds, [&](const Engine &e) { e.expand(key, rk, rounds); });
}

// see engine_select.hpp
void key_enc_to_dec(uint32_t *rk, int rounds) {
  with_engine(rounds, [&](const Engine &e) { e.enc_to_dec(rk, rounds); });
}

// see engine_select.hpp
void key_sched_dec(const uint8_t *key, uint32_t *rk, int rounds) {
  with_engine(rounds, [&](const Engine &e) {
    if (e.expand_dec != nullptr) {
      e.expand_dec(key, rk, rounds);
      return;
    }
    e.expand(key, rk, rounds);
    e.enc_to_dec(rk, rounds);
  });
}

#if defined(ZYNCIPHER_ENGINE_TESTING)
// see aes_engine.hpp
const Engine *engine_record(EngineId id) {
  for (size_t i = 0; i < kEngineCount; ++i) {
    if (kEngineList[i].id == id) return kEngineList[i].available() ? kRecords[i] : nullptr;
  }
  return nullptr;
}

// see aes_engine.hpp
bool force_engine(EngineId id) {
  int at = -1;
  if (id != EngineId::kAutomatic) {
    if (engine_record(id) == nullptr) return false;
    while (kEngineList[++at].id != id) {
    }
  }
  __atomic_store_n(&g_forced, at, __ATOMIC_RELAXED);
#if ZYN_AES_CHOICE_AT_RUN_TIME
  if (at < 0) {
    __atomic_store_n(&g_cpu_engine, static_cast<const Engine *>(nullptr), __ATOMIC_RELAXED);
  }
#endif
  return true;
}
#endif

}  // namespace aes
}  // namespace zyncipher
