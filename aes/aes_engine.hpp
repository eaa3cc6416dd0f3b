// SPDX-License-Identifier: MIT
// AES engines: one interface, several implementations that read and write
// the same record bytes (round keys in FIPS-197 order, the equivalent
// inverse cipher's keys after rijndaelKeyEncToDec), so that a key instance
// prepared by one engine works with every other.  The table and bitsliced
// engines handle every round count; the hardware engines only 10, 12 and 14.
#ifndef ZYNCIPHER_AES_ENGINE_HPP
#define ZYNCIPHER_AES_ENGINE_HPP

#include <stddef.h>
#include <stdint.h>

// The build says which hardware engines it compiles (aes/CMakeLists.txt).
#if defined(__x86_64__) && defined(__GNUC__) && defined(ZYNCIPHER_AES_AESNI)
#define ZYN_AES_ENGINE_AESNI 1
#else
#define ZYN_AES_ENGINE_AESNI 0
#endif

#if defined(__arm__) && defined(ZYNCIPHER_ARM_CE)
#define ZYN_AES_ENGINE_ARMCE 1
#else
#define ZYN_AES_ENGINE_ARMCE 0
#endif

// The constant-time build: the bitsliced engine replaces the tables as the
// software engine (a hardware engine, constant-time too, stays preferred).
#if defined(ZYNCIPHER_CONSTANT_TIME)
#define ZYN_AES_ENGINE_BITSLICED 1
#else
#define ZYN_AES_ENGINE_BITSLICED 0
#endif

// Engines besides the software one that a call may be handed to.
#define ZYN_AES_ENGINE_CHOICE \
  (ZYN_AES_ENGINE_AESNI || ZYN_AES_ENGINE_ARMCE || ZYN_AES_ENGINE_BITSLICED)

namespace zyncipher {
namespace aes {

// rk: round keys 0..rounds in the records' byte order; blocks count 16
// bytes; in == out is allowed everywhere.
struct Engine {
  const char *name;
  // Round keys 0..rounds from rounds - 6 key columns.
  void (*expand)(const uint8_t *key, uint32_t *rk, int rounds);
  // InvMixColumns on round keys 1..rounds-1 (the equivalent inverse
  // cipher's schedule).
  void (*enc_to_dec)(uint32_t *rk, int rounds);
  // expand then enc_to_dec in one pass (rijndael_makeKey for decryption);
  // nullptr: the two calls.
  void (*expand_dec)(const uint8_t *key, uint32_t *rk, int rounds);
  // ECB (iv == nullptr) or CBC from iv, as encrypt_run and decrypt_run of
  // aes_internal.hpp; decrypt_run takes a converted schedule.
  void (*encrypt_run)(const uint32_t *rk, int rounds, const uint8_t *iv,
                      const uint8_t *in, size_t blocks, uint8_t *out);
  void (*decrypt_run)(const uint32_t *rk, int rounds, const uint8_t *iv,
                      const uint8_t *in, size_t blocks, uint8_t *out);
  // CFB-1 over bytes * 8 bits with an encryption schedule.
  void (*cfb1)(const uint32_t *rk, int rounds, const uint8_t *iv,
               const uint8_t *in, size_t bytes, uint8_t *out, bool encrypt);
};

// The table engine: every round count, on every host.
extern const Engine kTableEngine;
#if ZYN_AES_ENGINE_BITSLICED
// Bitsliced on 32-bit words, two blocks per pass: every round count, no
// table lookup, no branch on key or data (engine_bitsliced.cpp).
extern const Engine kBitslicedEngine;
#endif
#if ZYN_AES_ENGINE_ARMCE
extern const Engine kArmceEngine;
#endif
#if ZYN_AES_ENGINE_AESNI
// AES-NI; and AES-NI with VAES (AVX-512) for ECB and CBC decryption.
extern const Engine kAesniEngine;
extern const Engine kVaesEngine;
#endif

// The engines a build can hold.  hardware_engine(rounds) is the one the
// library uses for a round count: nullptr means the software engine (no
// hardware engine here, or a round count other than 10, 12 and 14).
enum class EngineId { kAutomatic, kTable, kAesni, kVaes, kArmce, kBitsliced };

// The software engine's operations, called directly (no indirect call):
// bs_* in engine_bitsliced.cpp, table_* in aes_internal.hpp.
#if ZYN_AES_ENGINE_BITSLICED
void bs_expand(const uint8_t *key, uint32_t *rk, int rounds);
void bs_enc_to_dec(uint32_t *rk, int rounds);
void bs_encrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                    const uint8_t *in, size_t blocks, uint8_t *out);
void bs_decrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                    const uint8_t *in, size_t blocks, uint8_t *out);
void bs_cfb1(const uint32_t *rk, int rounds, const uint8_t *iv,
             const uint8_t *in, size_t bytes, uint8_t *out, bool encrypt);
#define ZYN_AES_SOFT(op) bs_##op
inline constexpr const Engine *kSoftwareEngine = &kBitslicedEngine;
#else
#define ZYN_AES_SOFT(op) table_##op
inline constexpr const Engine *kSoftwareEngine = &kTableEngine;
#endif

#if ZYN_AES_ENGINE_CHOICE
// The engine a test forced (nullptr: none), the one this CPU has (nullptr:
// not yet looked for; kSoftwareEngine: none), and the look that fills it in.
extern const Engine *g_forced_engine;
extern const Engine *g_cpu_engine;
const Engine *find_cpu_engine();

inline const Engine *hardware_engine_any() {
  const Engine *e = __atomic_load_n(&g_forced_engine, __ATOMIC_RELAXED);
  if (e == nullptr) e = __atomic_load_n(&g_cpu_engine, __ATOMIC_RELAXED);
  if (e == nullptr) e = find_cpu_engine();
  return e == kSoftwareEngine ? nullptr : e;
}

inline const Engine *hardware_engine(int rounds) {
  return rounds == 10 || rounds == 12 || rounds == 14 ? hardware_engine_any()
                                                      : nullptr;
}
#else
constexpr const Engine *hardware_engine(int) { return nullptr; }
#endif

// The record of an engine, or nullptr when this build or this CPU does not
// have it.
const Engine *engine_record(EngineId id);

// Tests only: makes the library use engine id for every call from now on
// (kAutomatic: back to the library's own choice).  Returns false, changing
// nothing, when the engine is not available here.
bool force_engine(EngineId id);

}  // namespace aes
}  // namespace zyncipher

#endif
