// SPDX-License-Identifier: MIT
// What a call leaves of the key on the stack.  Each call runs twice, with
// two keys, on a stack painted the same way beforehand and with every
// other input the same; the stack it used (every byte below the caller's
// frame) is then read back.  A byte that differs between the two runs
// holds something computed from the key: a copy of the schedule, a plane
// of it, a spilled round key or state.  Checked: key setup on every AES
// engine of the build and the CPU (rijndael_makeKey, rijndaelKeySched,
// rijndaelKeyEncToDec) and on DES (the unchecked and checked setups), in
// the default build the hardware engines' and the unchecked DES setup
// only (it clears no stack: the table engine's and the checked DES setup's
// spills stay, as their table lookups do, and the NEON engine's key setups
// are the table engine's); in
// the constant-time build also the block operations of the bitsliced
// engine, which clears the stack its calls used (its outputs differ with
// the key, so only a call that leaves nothing at all passes).  The table
// and hardware engines' block loops, and the DES rounds, keep spilled
// states and round keys there and are not checked.  Optimised builds
// without sanitizers only (tests/CMakeLists.txt): the property is one of
// the code the compiler makes.
#include <gtest/gtest.h>
#include <zyncipher/des.h>
#include <zyncipher/rijndael.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define ZYN_STACK_READABLE(p, n) VALGRIND_MAKE_MEM_DEFINED(p, n)
#else
#define ZYN_STACK_READABLE(p, n) ((void)(p), (void)(n))
#endif

#include "aes/aes_engine.hpp"
#include "tests/support/bytes.hpp"

namespace {

using zyncipher::aes::EngineId;
using zyntest::Bytes;

// The stack looked at below the caller's frame: many times what any of
// the calls reaches (some 1.1 KiB at most).
constexpr size_t kDepth = 32 * 1024;

// The key of the call under test, in one place whatever run it is (its
// address, which the calls pass on and save, stays the same), the two
// keys, and the run (0 or 1) that the stack is read for.  The two runs go
// through the same functions, with nothing live that differs between them
// but the key: no run number or heap pointer in a register.
uint8_t g_key[32];
uint8_t g_keys[2][32];
int g_run;
unsigned char g_stack[2][kDepth];

// Fills kDepth bytes below the caller's frame with one value.
__attribute__((noinline)) void paint_stack() {
  unsigned char a[kDepth];
  std::memset(a, 0x5a, sizeof a);
  __asm__ __volatile__("" : : "r"(a) : "memory");
}

// Copies kDepth bytes below the caller's frame to g_stack[g_run]: what the
// last calls left there.  Under memcheck they count as undefined (the
// stack they lay on was given up); they are read all the same.
__attribute__((noinline)) void read_stack() {
  unsigned char a[kDepth];
  __asm__ __volatile__("" : : "r"(a) : "memory");
  ZYN_STACK_READABLE(a, sizeof a);
  std::memcpy(g_stack[g_run], a, sizeof a);
}

using Call = std::function<void(const uint8_t *key)>;

// Runs the call one frame further down, below the part of the stack that
// read_stack's own frame covers.
__attribute__((noinline)) void call_below(const Call &call) {
  volatile unsigned char gap[256];
  gap[0] = 0;
  call(g_key);
  __asm__ __volatile__("" : : "r"(gap) : "memory");
}

// Paints, calls, reads: all three from the same stack pointer (the asm
// after read_stack keeps it from being a tail call, made after this
// frame is gone).
__attribute__((noinline)) void painted_run(const Call &call) {
  std::memcpy(g_key, g_keys[g_run], sizeof g_key);
  paint_stack();
  call_below(call);
  read_stack();
  __asm__ __volatile__("" : : : "memory");
}

// Passes when the call leaves the same stack with both keys.
::testing::AssertionResult leaves_nothing(const Call &call) {
  zyntest::Rng rng(0xab);
  for (auto &k : g_keys) {
    for (auto &b : k) b = static_cast<uint8_t>(rng.next() >> 56);
  }
  g_run = 0;
  painted_run(call);
  g_run = 1;
  painted_run(call);
  const unsigned char *a = g_stack[0], *b = g_stack[1];
  size_t n = 0, first = 0;
  for (size_t i = 0; i < kDepth; ++i) {
    if (a[i] != b[i] && n++ == 0) first = i;
  }
  if (n == 0) return ::testing::AssertionSuccess();
  const size_t from = first & ~size_t{15}, len = kDepth - from < 32 ? kDepth - from : 32;
  return ::testing::AssertionFailure()
         << n << " bytes of the stack differ with the key, the first "
         << kDepth - first << " bytes below the caller's frame; from there:\n  "
         << zyntest::to_hex(a + from, len) << "\n  " << zyntest::to_hex(b + from, len);
}

std::vector<EngineId> engines() {
  std::vector<EngineId> ids;
  for (const auto &e : zyncipher::aes::kEngineList) {
    if (zyncipher::aes::engine_record(e.id) != nullptr) ids.push_back(e.id);
  }
  return ids;
}

struct Case {
  std::string name;
  Call call;
};

// Records the calls write into, outside the stack looked at.
rijndael_keyState g_ks;
rijndael_roundKeys g_rk;
des_schedule g_des;

// The harness itself: a function that keeps the key in a local array is
// seen, and calls that keep nothing of it pass.
__attribute__((noinline)) void keep_key_on_stack(const uint8_t *key) {
  volatile uint8_t copy[32];
  for (size_t i = 0; i < sizeof copy; ++i) copy[i] = key[i];
}

TEST(StackResidue, TheProbeSeesAKeyLeftOnTheStack) {
  EXPECT_FALSE(leaves_nothing(keep_key_on_stack));
  EXPECT_TRUE(leaves_nothing([](const uint8_t *key) { std::memcpy(g_rk, key, 32); }));
}

TEST(StackResidue, KeySetupLeavesNothingOfTheKey) {
  std::vector<Case> cases;
  for (int bits : {128, 192, 256}) {
    for (int dir : {RIJNDAEL_KEY_ENCRYPT, RIJNDAEL_KEY_DECRYPT}) {
      cases.push_back({"rijndael_makeKey " + std::to_string(bits) + (dir ? " decrypt" : " encrypt"),
                       [bits, dir](const uint8_t *key) {
                         rijndael_makeKey(&g_ks, dir, bits, key);
                       }});
    }
  }
  // Every round count that rijndaelKeySched expands (7, 8, 9, 11 and 13
  // only on the software engine), and the conversion of each.
  for (int rounds = 7; rounds <= RIJNDAEL_MAX_ROUNDS; ++rounds) {
    cases.push_back({"rijndaelKeySched and rijndaelKeyEncToDec, " + std::to_string(rounds) +
                         " rounds",
                     [rounds](const uint8_t *key) {
                       rijndaelKeySched(key, g_rk, rounds);
                       rijndaelKeyEncToDec(g_rk, rounds);
                     }});
  }
  // DES; the checked setup with odd parity set, so that it accepts both
  // keys (the key is changed where it lies, outside the stack).
  cases.push_back({"des_set_key_unchecked",
                   [](const uint8_t *key) { des_set_key_unchecked(key, g_des); }});
#ifdef ZYNCIPHER_CONSTANT_TIME
  constexpr bool kEverySetup = true;
#else
  constexpr bool kEverySetup = false;
#endif
  if (kEverySetup) {
    cases.push_back({"des_set_key_checked", [](const uint8_t *) {
                       des_set_odd_parity(g_key);
                       des_set_key_checked(g_key, g_des);
                     }});
  }
  for (EngineId id : engines()) {
    // The NEON engine's key setups are the software engine's: in the
    // default build the table engine's.
    if (!kEverySetup && (id == EngineId::kTable || id == EngineId::kNeon)) continue;
    ASSERT_TRUE(zyncipher::aes::force_engine(id));
    const char *engine = zyncipher::aes::engine_record(id)->name;
    for (const Case &c : cases) EXPECT_TRUE(leaves_nothing(c.call)) << engine << ": " << c.name;
  }
  zyncipher::aes::force_engine(EngineId::kAutomatic);
}

#if ZYN_AES_ENGINE_BITSLICED
// Inputs of the block operations, outside the stack looked at.
uint8_t g_in[16 * 21], g_out[16 * 22];
rijndael_keyState g_enc[3], g_dec[3];
rijndael_cipherState g_modes[3];

TEST(StackResidue, BitslicedBlockOperationsLeaveNothing) {
  ASSERT_TRUE(zyncipher::aes::force_engine(EngineId::kBitsliced));
  const Bytes data = zyntest::Rng(1).bytes(sizeof g_in), iv = zyntest::Rng(2).bytes(16);
  std::memcpy(g_in, data.data(), sizeof g_in);
  for (int m = 0; m < 3; ++m) {
    ASSERT_EQ(rijndael_cipherInit(&g_modes[m], m + 1, iv.data()), 1);
  }
  struct Mode {
    int mode;
    int blocks;  // 21: ten pairs and one alone
    const char *name;
  };
  const Mode modes[] = {{RIJNDAEL_MODE_ECB, 21, "ECB"},
                        {RIJNDAEL_MODE_CBC, 21, "CBC"},
                        {RIJNDAEL_MODE_CFB1, 2, "CFB-1"}};
  std::vector<Case> cases;
  for (int i = 0; i < 3; ++i) {
    const int bits = 128 + 64 * i;
    // The key instances are prepared inside the call, so that both runs
    // use their own key.
    const auto prepare = [i, bits](const uint8_t *key, int mode) {
      rijndael_makeKey(&g_enc[i], RIJNDAEL_KEY_ENCRYPT, bits, key);
      rijndael_makeKey(&g_dec[i], mode == RIJNDAEL_MODE_CFB1 ? RIJNDAEL_KEY_ENCRYPT
                                                             : RIJNDAEL_KEY_DECRYPT,
                       bits, key);
    };
    for (const Mode &m : modes) {
      const std::string what = "AES-" + std::to_string(bits) + " " + m.name;
      const rijndael_cipherState *cs = &g_modes[m.mode - 1];
      const int len = 128 * m.blocks;
      cases.push_back({"rijndael_blockEncrypt " + what, [=](const uint8_t *key) {
                         prepare(key, m.mode);
                         rijndael_blockEncrypt(cs, &g_enc[i], g_in, len, g_out);
                       }});
      cases.push_back({"rijndael_blockDecrypt " + what, [=](const uint8_t *key) {
                         prepare(key, m.mode);
                         rijndael_blockDecrypt(cs, &g_dec[i], g_in, len, g_out);
                       }});
      if (m.mode == RIJNDAEL_MODE_CFB1) continue;
      cases.push_back({"rijndael_padEncrypt " + what, [=](const uint8_t *key) {
                         prepare(key, m.mode);
                         rijndael_padEncrypt(cs, &g_enc[i], g_in, 16 * 20 + 5, g_out);
                       }});
      cases.push_back({"rijndael_padDecrypt " + what, [=](const uint8_t *key) {
                         prepare(key, m.mode);
                         rijndael_padDecrypt(cs, &g_dec[i], g_in, 16 * m.blocks, g_out);
                       }});
    }
    cases.push_back({"rijndael_Encrypt and rijndael_Decrypt AES-" + std::to_string(bits),
                     [=](const uint8_t *key) {
                       prepare(key, RIJNDAEL_MODE_ECB);
                       rijndael_Encrypt(g_in, g_out, g_enc[i].roundKeys, g_enc[i].rounds);
                       rijndael_Decrypt(g_in, g_out, g_dec[i].roundKeys, g_dec[i].rounds);
                     }});
  }
  for (const Case &c : cases) EXPECT_TRUE(leaves_nothing(c.call)) << c.name;
  zyncipher::aes::force_engine(EngineId::kAutomatic);
}
#endif

}  // namespace
