// SPDX-License-Identifier: MIT
// AES engines: one interface, several implementations that read and write
// the same record bytes (round keys in FIPS-197 order, the equivalent
// inverse cipher's keys after rijndaelKeyEncToDec), so that a key instance
// prepared by one engine works with every other.  The software engines
// handle every round count; the hardware engines only 10, 12 and 14.
//
// The engines are listed once, in ZYN_AES_ENGINES below.  The library's
// choice (engine_select.cpp), the tests that run once per engine and the
// zyncipher command all read that list; this header holds no definition
// that needs the library's hidden symbols, so the command, which links
// the shared object, reads it too.
#ifndef ZYNCIPHER_AES_ENGINE_HPP
#define ZYNCIPHER_AES_ENGINE_HPP

#include <stddef.h>
#include <stdint.h>

#include "aes/aes_cpu.hpp"

// The engines the build compiles (aes/CMakeLists.txt, carried to every
// user by the zyncipher_build_facts target).
#define ZYN_AES_ENGINE_TABLE 1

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

// ZYN_AES_ENGINE_NEON, from the header the NEON engine's assembly reads.
#include "aes/engine_neon.hpp"

// The constant-time build: the bitsliced engine, ahead of the tables in
// the list, is its software engine (a hardware engine, constant-time too,
// stays preferred).
#if defined(ZYNCIPHER_CONSTANT_TIME)
#define ZYN_AES_ENGINE_BITSLICED 1
#else
#define ZYN_AES_ENGINE_BITSLICED 0
#endif

// The engines, one line each, in the order the library prefers them:
//   X(Id, space, name, built, serves, cpu_has)
// Id: its EngineId.  space: the namespace (in zyncipher::aes) in which
// its files define its record kEngine and the entry points the record
// holds.  name: as the tests and the zyncipher command print it.  built:
// 1 when this build compiles it.  serves: the round counts it takes.
// cpu_has: nullptr when the build alone decides, or the question put to
// the CPU (once, at the first call) before the engine is used.
// For a round count the library takes the first engine of the list that
// is built, serves that count and, where it asks, that the CPU has; the
// table engine, last, takes every count on every host.  The NEON engine
// takes every count too, handing on what its loops do not run (other
// counts than 10, 12 and 14 among it) to the software engine, so that the
// build's choice is one engine and a direct call.
#define ZYN_AES_ENGINES(X)                                                         \
  X(kVaes, vaes, "vaes", ZYN_AES_ENGINE_AESNI, Serves::kAesKeySizes, x86_has_vaes)    \
  X(kAesni, aesni, "aesni", ZYN_AES_ENGINE_AESNI, Serves::kAesKeySizes, x86_has_aesni) \
  X(kArmce, armce, "armce", ZYN_AES_ENGINE_ARMCE, Serves::kAesKeySizes, nullptr)      \
  X(kNeon, neon, "neon", ZYN_AES_ENGINE_NEON, Serves::kEveryRoundCount, nullptr)      \
  X(kBitsliced, bitsliced, "bitsliced", ZYN_AES_ENGINE_BITSLICED,                  \
    Serves::kEveryRoundCount, nullptr)                                             \
  X(kTable, table, "table", ZYN_AES_ENGINE_TABLE, Serves::kEveryRoundCount, nullptr)

// A build where the list asks the CPU (an engine built with a cpu_has):
// the choice is made at the first call and kept (engine_select.cpp
// checks this against the list).  Everywhere else the build makes it.
#define ZYN_AES_CHOICE_AT_RUN_TIME ZYN_AES_ENGINE_AESNI

namespace zyncipher {
namespace aes {

#define ZYN_AES_ENGINE_ID(Id, ...) Id,
// kAutomatic: the library's own choice.
enum class EngineId { kAutomatic, ZYN_AES_ENGINES(ZYN_AES_ENGINE_ID) };
#undef ZYN_AES_ENGINE_ID

enum class Serves {
  kAesKeySizes,      // 10, 12 and 14 rounds
  kEveryRoundCount,  // 1 to 14 rounds, as the Rijndael interface takes them
};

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
  // engine_select.hpp; decrypt_run takes a converted schedule.
  void (*encrypt_run)(const uint32_t *rk, int rounds, const uint8_t *iv,
                      const uint8_t *in, size_t blocks, uint8_t *out);
  void (*decrypt_run)(const uint32_t *rk, int rounds, const uint8_t *iv,
                      const uint8_t *in, size_t blocks, uint8_t *out);
  // CFB-1 over bytes * 8 bits with an encryption schedule.
  void (*cfb1)(const uint32_t *rk, int rounds, const uint8_t *iv,
               const uint8_t *in, size_t bytes, uint8_t *out, bool encrypt);
};

// Every engine's record and entry points, declared here for each line of
// the list whether built or not; its files define them (an engine whose
// record borrows another's entry points, as vaes does aesni's key
// operations, defines only what it has of its own).
#define ZYN_AES_ENGINE_DECLARE(Id, space, ...)                                \
  namespace space {                                                         \
  extern const Engine kEngine;                                              \
  void expand(const uint8_t *key, uint32_t *rk, int rounds);                \
  void enc_to_dec(uint32_t *rk, int rounds);                                \
  void encrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,       \
                   const uint8_t *in, size_t blocks, uint8_t *out);         \
  void decrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,       \
                   const uint8_t *in, size_t blocks, uint8_t *out);         \
  void cfb1(const uint32_t *rk, int rounds, const uint8_t *iv,              \
            const uint8_t *in, size_t bytes, uint8_t *out, bool encrypt);   \
  }
ZYN_AES_ENGINES(ZYN_AES_ENGINE_DECLARE)
#undef ZYN_AES_ENGINE_DECLARE

// What the list says of an engine, without its record.
struct EngineFacts {
  EngineId id;
  const char *name;
  bool built;
  Serves serves;
  bool asks_cpu;  // cpu_has is not nullptr (a constant where addresses are not)
  bool (*cpu_has)();

  // Built, and the CPU has it where the engine asks.
  bool available() const { return built && (!asks_cpu || cpu_has()); }
  constexpr bool serves_rounds(int rounds) const {
    return serves == Serves::kEveryRoundCount || rounds == 10 || rounds == 12 ||
           rounds == 14;
  }
};

// Whether a line's cpu_has is a question or nullptr, as a constant (the
// library is built without the C++ library's headers, so no type_traits).
constexpr bool is_question(decltype(nullptr)) { return false; }
constexpr bool is_question(bool (*)()) { return true; }

#define ZYN_AES_ENGINE_FACTS(Id, space, name, built, serves, cpu_has)                   \
  {EngineId::Id, name, (built) != 0, serves, is_question(cpu_has), cpu_has},
inline constexpr EngineFacts kEngineList[] = {ZYN_AES_ENGINES(ZYN_AES_ENGINE_FACTS)};
#undef ZYN_AES_ENGINE_FACTS
inline constexpr size_t kEngineCount = sizeof kEngineList / sizeof kEngineList[0];

// The engine the library takes for a round count on this CPU (asking it
// where an engine of the list does): its place in kEngineList.
inline size_t chosen_engine(int rounds) {
  size_t i = 0;
  while (!(kEngineList[i].serves_rounds(rounds) && kEngineList[i].available())) ++i;
  return i;
}

// Tests only (the zyncipher_testing archive, engine_select.cpp built with
// ZYNCIPHER_ENGINE_TESTING; the shipped library has neither):
// engine_record gives the record of an engine that this build and this
// CPU have (nullptr for the others and kAutomatic); force_engine makes the
// library use engine id for every round count it serves from now on
// (kAutomatic: back to the library's own choice, looked for again at the
// next call where the CPU is asked), and returns false, changing nothing,
// for an engine engine_record does not give.
const Engine *engine_record(EngineId id);
bool force_engine(EngineId id);

}  // namespace aes
}  // namespace zyncipher

#endif
