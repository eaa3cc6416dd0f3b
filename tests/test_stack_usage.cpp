// SPDX-License-Identifier: MIT
// Worst-case stack use of every exported function against the figures
// recorded in tests/stack_usage.txt for this target, build and compiler;
// more than 10 % over a figure, or no figure, fails.
//
// Method: a painted stack.  Each call runs with the stack pointer set to
// a known address in a region filled with a pattern (support/stack_call.S),
// and the deepest byte that no longer holds the pattern gives the depth:
// the function, every callee in the library (the assembly loops, the
// engines and the descriptors' operations reached through their pointers)
// and the C library's memcpy, memset and memcmp, as this build links them.
// On x86-64 the 8-byte return address that the call pushes is included.
// Every function runs with the inputs of each of its paths: every key
// size and direction, ECB, CBC and CFB-1, one to 17 blocks (past the 16
// blocks that the ARM assembly loops bounce through 256 bytes of stack),
// aligned, unaligned and in-place buffers, every descriptor through the
// front end with data buffered and not, the failing calls too; the AES
// ones on every engine that the build and the CPU have (in the
// constant-time build not the tables, which it never calls), and once
// more as the first AES call of the process, which picks the engine.
// Each call is made at every stack-pointer offset modulo 64 bytes that
// the calling convention allows (a function that aligns its frame to 64
// bytes needs more at some of them), alternately with two patterns (a
// byte written with one pattern's value shows in the other), and must
// give the result and the bytes of the same call made normally.  That
// normal call comes first, so the dynamic linker's binding of memcpy and
// the like on a first call (not the library's stack) is done before.  The
// library is linked from its static archive, the shared object's very
// objects, for the tests' choice of AES engine.
//
// Record the figures of a build again after a deliberate change:
//   ZYN_WRITE_STACK=1 build/PRESET/tests/test_stack_usage   (under qemu for
//   the cross builds: scripts/stack-usage.sh record PRESET does it all);
// ZYN_STACK_LIST=1 prints the depth of every call.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <zyncipher/cipher.h>
#include <zyncipher/des.h>
#include <zyncipher/rijndael.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "aes/aes_engine.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/descriptors.hpp"

// support/stack_call.S, for these processors.
#if defined(__x86_64__) || defined(__arm__) || (defined(__mips__) && defined(_ABIO32))
#define ZYN_HAVE_STACK_CALL 1
extern "C" uintptr_t zyn_stack_call(const void *fn, const uintptr_t args[8], void *sp);
#else
#define ZYN_HAVE_STACK_CALL 0
#endif

namespace {

using zyncipher::aes::EngineId;

#define ZYN_STR2(x) #x
#define ZYN_STR(x) ZYN_STR2(x)

// --- this build's rows in the figures file ----------------------------------

// The processor and calling convention the test was compiled for.
std::string target_name() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__arm__)
#if __ARM_ARCH == 5 && defined(__ARM_ARCH_5TE__)
  std::string t = "armv5te";
#else
  std::string t = "armv" ZYN_STR(__ARM_ARCH);
#endif
#if defined(__ARM_PCS_VFP)
  t += "-hf";
#endif
#if defined(__thumb__)
  t += "-thumb";
#endif
  return t;
#elif defined(__mips__) && defined(__MIPSEB__)
  return "mips";
#elif defined(__mips__)
  return "mipsel";
#else
  return "unknown";
#endif
}

// The library's options that change its code, and the build type when it
// is not Release: "default" for none.
std::string build_name() {
  std::vector<std::string> parts;
#if defined(ZYNCIPHER_CONSTANT_TIME)
  parts.push_back("ct");
#endif
#if defined(ZYNCIPHER_ARM_CE)
  parts.push_back("armce");
#endif
#if defined(ZYNCIPHER_ARM_NEON)
  parts.push_back("neon");
#endif
#if defined(__arm__) && !defined(ZYNCIPHER_ASM)
  parts.push_back("noasm");
#endif
#if defined(ZYNCIPHER_NO_AES_HW)
  parts.push_back("nohw");
#endif
  std::string config = ZYN_STACK_CONFIG;
  for (char &c : config) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (config != "release") parts.push_back(config.empty() ? "noconfig" : config);
  if (parts.empty()) return "default";
  std::string s = parts[0];
  for (size_t i = 1; i < parts.size(); ++i) s += "-" + parts[i];
  return s;
}

std::string compiler_name() {
#if defined(__clang__)
  return "clang-" ZYN_STR(__clang_major__);
#elif defined(__GNUC__)
  return "gcc-" ZYN_STR(__GNUC__);
#else
  return "unknown";
#endif
}

// --- calls ----------------------------------------------------------------------

template <class T>
uintptr_t to_word(T v) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(v);
  } else {
    static_assert(std::is_integral_v<T>, "integer and pointer arguments only");
    return static_cast<uintptr_t>(static_cast<intptr_t>(v));
  }
}

// One call of an exported function: its address and arguments as machine
// words for the stack switch, and the same call made the ordinary way.
struct Call {
  const void *fn = nullptr;
  uintptr_t args[8] = {};
  uintptr_t result_mask = 0;  // the bits of the result that count
  std::function<uintptr_t()> direct;
};

template <class R, class... P, class... A>
Call make_call(R (*f)(P...), A... a) {
  static_assert(sizeof...(P) == sizeof...(A) && sizeof...(P) <= 8);
  Call c;
  c.fn = reinterpret_cast<const void *>(f);
  const uintptr_t words[] = {to_word(static_cast<P>(a))..., 0};
  for (size_t i = 0; i < sizeof...(P); ++i) c.args[i] = words[i];
  if constexpr (std::is_void_v<R>) {
    c.result_mask = 0;
    c.direct = [f, a...]() -> uintptr_t {
      f(static_cast<P>(a)...);
      return 0;
    };
  } else {
    if constexpr (sizeof(R) >= sizeof(uintptr_t)) {
      c.result_mask = ~uintptr_t{0};
    } else {
      c.result_mask = (uintptr_t{1} << (8 * sizeof(R))) - 1;
    }
    c.direct = [f, a...]() -> uintptr_t { return to_word(f(static_cast<P>(a)...)); };
  }
  return c;
}

// --- the painted region ---------------------------------------------------------

#if defined(__x86_64__)
constexpr size_t kCallAlign = 16;
#else
constexpr size_t kCallAlign = 8;
#endif
constexpr size_t kOffsets = 64 / kCallAlign;

class PaintedStack {
 public:
  static constexpr size_t kPainted = 48 * 1024;  // far more than any call needs

  PaintedStack() {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_ = page_ + (kPainted + 1024 + page_ - 1) / page_ * page_;
    void *m = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return;
    map_ = static_cast<uint8_t *>(m);
    // A page below the region that faults: a call deeper than the region
    // crashes the test instead of writing over other memory.
    mprotect(map_, page_, PROT_NONE);
    low_ = map_ + page_;
    top_ = low_ + kPainted;  // page aligned; the 64 bytes above it hold stack arguments
  }
  ~PaintedStack() {
    if (map_ != nullptr) munmap(map_, size_);
  }
  bool ok() const { return map_ != nullptr; }

  // Calls c with the stack pointer offset bytes below a 64-byte aligned
  // address, the region below it filled with pattern; returns the depth
  // below that stack pointer of the deepest byte written.
  size_t run(const Call &c, size_t offset, uint8_t pattern, uintptr_t *result) {
    uint8_t *sp = top_ - offset;
    memset(low_, pattern, static_cast<size_t>(sp - low_));
#if ZYN_HAVE_STACK_CALL
    *result = zyn_stack_call(c.fn, c.args, sp);
#else
    *result = 0;
#endif
    uint32_t word;
    memset(&word, pattern, sizeof word);
    const uint8_t *p = low_;
    while (p + 4 <= sp) {
      uint32_t w;
      memcpy(&w, p, 4);
      if (w != word) break;
      p += 4;
    }
    while (p < sp && *p == pattern) ++p;
    return static_cast<size_t>(sp - p);
  }

 private:
  size_t page_ = 0, size_ = 0;
  uint8_t *map_ = nullptr, *low_ = nullptr, *top_ = nullptr;
};

// --- inputs -----------------------------------------------------------------------

// The state the calls read and write; the cases point into it, and each
// case's prepare() sets up everything its call reads, so that the same
// call can be made again.
struct Work {
  static constexpr size_t kBuf = 1024;
  alignas(16) uint8_t in[kBuf];
  alignas(16) uint8_t out[kBuf];
  alignas(16) uint8_t aux[kBuf];
  alignas(16) uint8_t key[64];
  alignas(16) uint8_t iv[16];
  rijndael_keyState ks;      // the instance a call uses
  rijndael_keyState ks_enc;  // preparing ciphertext for decryption cases
  rijndael_cipherState cs;
  CIPHER_Context ctx;
  CIPHER_Context ctx2;
  des_schedule sched[3];
  uint32_t data[2];
  int outl;
};
Work g;

void fill(uint8_t *p, size_t n, uint32_t seed) {
  zyntest::Rng rng(seed);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng.next() >> 56);
}

// Resets the whole work area to fixed contents.
void reset_work() {
  memset(&g, 0, sizeof g);
  fill(g.in, sizeof g.in, 1);
  fill(g.out, sizeof g.out, 2);
  fill(g.aux, sizeof g.aux, 3);
  fill(g.key, sizeof g.key, 4);
  fill(g.iv, sizeof g.iv, 5);
}

std::string bytes_of(const void *p, size_t n) {
  return std::string(static_cast<const char *>(p), n);
}

// Input and output placement of a buffer operation.
struct Layout {
  const char *name;
  size_t in_off, out_off;
  bool in_place;
  uint8_t *in() const { return g.in + in_off; }
  uint8_t *out() const { return in_place ? g.in + in_off : g.out + out_off; }
};
const Layout kLayouts[] = {
    {"aligned", 0, 0, false},
    {"unaligned", 1, 3, false},
    {"in place", 0, 0, true},
    {"in place unaligned", 1, 1, true},
};

struct Case {
  std::string function;  // the exported name
  std::string inputs;    // what the call is given
  bool aes;              // depends on the AES engine
  std::function<Call()> prepare;
  std::function<std::string()> written;  // what the call wrote
};

// The bytes that a buffer operation may have written: both buffers.
std::string written_buffers() { return bytes_of(g.in, sizeof g.in) + bytes_of(g.out, sizeof g.out); }

const int kKeyBits[] = {128, 192, 256};
const char *mode_name(int m) {
  return m == RIJNDAEL_MODE_ECB ? "ECB" : m == RIJNDAEL_MODE_CBC ? "CBC" : "CFB-1";
}

std::vector<Case> g_cases;

void add(std::string function, std::string inputs, bool aes, std::function<Call()> prepare,
         std::function<std::string()> written = written_buffers) {
  g_cases.push_back(Case{std::move(function), std::move(inputs), aes, std::move(prepare),
                         std::move(written)});
}

// Prepares g.ks (and g.ks_enc) for bits and the direction.
void make_key(int bits, int direction) {
  rijndael_makeKey(&g.ks, direction, bits, g.key);
  rijndael_makeKey(&g.ks_enc, RIJNDAEL_KEY_ENCRYPT, bits, g.key);
}

std::string key_state_written() {
  return bytes_of(&g.ks, sizeof g.ks) + bytes_of(&g.cs, sizeof g.cs) + written_buffers();
}

void add_rijndael_cases() {
  // The core functions on every round count, invalid ones included.
  for (int rounds = 0; rounds <= 15; ++rounds) {
    for (size_t koff : {size_t{0}, size_t{1}}) {
      add("rijndaelKeySched", "rounds " + std::to_string(rounds) + (koff ? ", key unaligned" : ""),
          true, [rounds, koff] {
            memset(&g.ks, 0, sizeof g.ks);
            return make_call(rijndaelKeySched, g.key + koff, g.ks.roundKeys, rounds);
          }, key_state_written);
    }
    add("rijndaelKeyEncToDec", "rounds " + std::to_string(rounds), true, [rounds] {
      rijndaelKeySched(g.key, g.ks.roundKeys, rounds < 7 ? 14 : rounds);
      return make_call(rijndaelKeyEncToDec, g.ks.roundKeys, rounds);
    }, key_state_written);
    for (const Layout &l : {kLayouts[0], kLayouts[1], kLayouts[3]}) {
      for (bool enc : {true, false}) {
        add(enc ? "rijndael_Encrypt" : "rijndael_Decrypt",
            "rounds " + std::to_string(rounds) + ", " + l.name, true, [rounds, l, enc] {
              rijndaelKeySched(g.key, g.ks.roundKeys, 14);
              if (!enc) rijndaelKeyEncToDec(g.ks.roundKeys, rounds);
              return make_call(enc ? rijndael_Encrypt : rijndael_Decrypt, l.in(), l.out(),
                               g.ks.roundKeys, rounds);
            });
      }
    }
  }

  for (int dir : {RIJNDAEL_KEY_ENCRYPT, RIJNDAEL_KEY_DECRYPT}) {
    for (int bits : kKeyBits) {
      const std::string what = std::string(dir ? "decrypt" : "encrypt") + ", AES-" +
                               std::to_string(bits);
      add("rijndael_makeKey", what, true, [dir, bits] {
        return make_call(rijndael_makeKey, &g.ks, dir, bits, g.key);
      }, key_state_written);
      add("rijndael_makeKey", what + ", key unaligned", true, [dir, bits] {
        return make_call(rijndael_makeKey, &g.ks, dir, bits, g.key + 1);
      }, key_state_written);
      add("rijndael_makeKey", what + ", key kept", true, [dir, bits] {
        memcpy(g.ks.keyBytes, g.key, 32);
        return make_call(rijndael_makeKey, &g.ks, dir, bits, nullptr);
      }, key_state_written);
    }
  }
  add("rijndael_makeKey", "no key instance", true,
      [] { return make_call(rijndael_makeKey, nullptr, 0, 128, g.key); }, key_state_written);
  add("rijndael_makeKey", "bad direction", true,
      [] { return make_call(rijndael_makeKey, &g.ks, 2, 128, g.key); }, key_state_written);
  add("rijndael_makeKey", "bad key length", true,
      [] { return make_call(rijndael_makeKey, &g.ks, 0, 100, g.key); }, key_state_written);

  for (int mode : {0, RIJNDAEL_MODE_ECB, RIJNDAEL_MODE_CBC, RIJNDAEL_MODE_CFB1}) {
    for (bool iv : {true, false}) {
      add("rijndael_cipherInit", std::string(mode ? mode_name(mode) : "bad mode") +
                                     (iv ? ", IV" : ", no IV"),
          false, [mode, iv] {
            return make_call(rijndael_cipherInit, &g.cs, mode, iv ? g.iv : nullptr);
          }, key_state_written);
    }
  }

  // Whole blocks: every mode, key size and layout, up to 17 blocks (one
  // past the 16-block chunks of the ARM loops' bounce buffer).
  for (bool enc : {true, false}) {
    const char *fn = enc ? "rijndael_blockEncrypt" : "rijndael_blockDecrypt";
    for (int mode : {RIJNDAEL_MODE_ECB, RIJNDAEL_MODE_CBC, RIJNDAEL_MODE_CFB1}) {
      const int dir = enc || mode == RIJNDAEL_MODE_CFB1 ? RIJNDAEL_KEY_ENCRYPT
                                                        : RIJNDAEL_KEY_DECRYPT;
      for (int bits : kKeyBits) {
        for (const Layout &l : kLayouts) {
          const std::vector<int> counts = mode == RIJNDAEL_MODE_CFB1 ? std::vector<int>{1, 2}
                                                                     : std::vector<int>{1, 2, 3, 17};
          for (int blocks : counts) {
            add(fn, std::string(mode_name(mode)) + ", AES-" + std::to_string(bits) + ", " +
                        std::to_string(blocks) + (blocks == 1 ? " block, " : " blocks, ") +
                        l.name,
                true, [=] {
                  make_key(bits, dir);
                  rijndael_cipherInit(&g.cs, mode, g.iv);
                  return make_call(enc ? rijndael_blockEncrypt : rijndael_blockDecrypt, &g.cs,
                                   &g.ks, l.in(), 128 * blocks + 5, l.out());
                });
          }
        }
      }
    }
    add(fn, "key of the other direction", true, [enc] {
      make_key(128, enc ? RIJNDAEL_KEY_DECRYPT : RIJNDAEL_KEY_ENCRYPT);
      rijndael_cipherInit(&g.cs, RIJNDAEL_MODE_CBC, g.iv);
      return make_call(enc ? rijndael_blockEncrypt : rijndael_blockDecrypt, &g.cs, &g.ks, g.in,
                       256, g.out);
    });
    add(fn, "no whole block", true, [enc] {
      make_key(128, enc ? RIJNDAEL_KEY_ENCRYPT : RIJNDAEL_KEY_DECRYPT);
      rijndael_cipherInit(&g.cs, RIJNDAEL_MODE_CBC, g.iv);
      return make_call(enc ? rijndael_blockEncrypt : rijndael_blockDecrypt, &g.cs, &g.ks, g.in,
                       127, g.out);
    });
  }

  // Padded: lengths around the block size and past 16 blocks.
  for (int mode : {RIJNDAEL_MODE_ECB, RIJNDAEL_MODE_CBC}) {
    for (int bits : kKeyBits) {
      for (const Layout &l : kLayouts) {
        for (int bytes : {1, 15, 16, 17, 256, 16 * 17 + 5}) {
          const std::string what = std::string(mode_name(mode)) + ", AES-" +
                                   std::to_string(bits) + ", " + std::to_string(bytes) +
                                   (bytes == 1 ? " byte" : " bytes");
          add("rijndael_padEncrypt", what + ", " + l.name, true, [=] {
            make_key(bits, RIJNDAEL_KEY_ENCRYPT);
            rijndael_cipherInit(&g.cs, mode, g.iv);
            return make_call(rijndael_padEncrypt, &g.cs, &g.ks, l.in(), bytes, l.out());
          });
          add("rijndael_padDecrypt", what + " of plaintext, " + l.name, true, [=] {
            make_key(bits, RIJNDAEL_KEY_DECRYPT);
            rijndael_cipherInit(&g.cs, mode, g.iv);
            const int n = rijndael_padEncrypt(&g.cs, &g.ks_enc, g.aux, bytes, l.in());
            return make_call(rijndael_padDecrypt, &g.cs, &g.ks, l.in(), n, l.out());
          });
        }
      }
      add("rijndael_padDecrypt", std::string(mode_name(mode)) + ", AES-" + std::to_string(bits) +
                                     ", bad padding",
          true, [=] {
            make_key(bits, RIJNDAEL_KEY_DECRYPT);
            rijndael_cipherInit(&g.cs, mode, g.iv);
            return make_call(rijndael_padDecrypt, &g.cs, &g.ks, g.in, 16 * 17, g.out);
          });
    }
  }
  add("rijndael_padEncrypt", "no input", true, [] {
    make_key(128, RIJNDAEL_KEY_ENCRYPT);
    rijndael_cipherInit(&g.cs, RIJNDAEL_MODE_CBC, g.iv);
    return make_call(rijndael_padEncrypt, &g.cs, &g.ks, g.in, 0, g.out);
  });
  add("rijndael_padDecrypt", "length not whole blocks", true, [] {
    make_key(128, RIJNDAEL_KEY_DECRYPT);
    rijndael_cipherInit(&g.cs, RIJNDAEL_MODE_CBC, g.iv);
    return make_call(rijndael_padDecrypt, &g.cs, &g.ks, g.in, 33, g.out);
  });
}

// --- the front end ----------------------------------------------------------------

bool is_aes(const zyntest::Descriptor &d) {
  return d.kind == zyntest::Kind::aes_cbc || d.kind == zyntest::Kind::aes_ecb ||
         d.kind == zyntest::Kind::aes_chained;
}

std::string context_written() {
  return bytes_of(&g.ctx, sizeof g.ctx) + bytes_of(&g.outl, sizeof g.outl) + written_buffers();
}

void add_frontend_cases() {
  for (const zyntest::Descriptor &d : zyntest::kDescriptors) {
    const CIPHER_Environ *env = d.environ();
    const bool aes = is_aes(d);
    const int bs = d.block_size;
    add(d.name, "", false, [&d] { return make_call(d.environ); }, [] { return std::string(); });
    add("CIPHER_keylen", d.name, false, [env] { return make_call(CIPHER_keylen, env); },
        [] { return std::string(); });
    add("CIPHER_Cleanup", d.name, false, [env] {
      CIPHER_Init(&g.ctx, env, g.key, g.iv, 1);
      return make_call(CIPHER_Cleanup, &g.ctx);
    }, context_written);

    // Init: key and IV given or kept, the descriptor given or kept, every
    // direction argument.
    for (int dir : {1, 0, -1, 7}) {
      for (size_t koff : {size_t{0}, size_t{1}}) {
        add("CIPHER_Init", std::string(d.name) + ", direction " + std::to_string(dir) +
                               (koff ? ", key unaligned" : ""),
            aes, [env, dir, koff] {
              memset(&g.ctx, 0, sizeof g.ctx);
              return make_call(CIPHER_Init, &g.ctx, env, g.key + koff, g.iv, dir);
            }, context_written);
      }
    }
    for (int dir : {1, 0, -1}) {
      add("CIPHER_Init", std::string(d.name) + ", direction " + std::to_string(dir) +
                             ", descriptor, key and IV kept",
          aes, [env, dir] {
            memset(&g.ctx, 0, sizeof g.ctx);
            CIPHER_Init(&g.ctx, env, g.key, g.iv, 0);
            return make_call(CIPHER_Init, &g.ctx, nullptr, nullptr, nullptr, dir);
          }, context_written);
      add("CIPHER_Init", std::string(d.name) + ", direction " + std::to_string(dir) +
                             ", new key, IV kept",
          aes, [env, dir] {
            memset(&g.ctx, 0, sizeof g.ctx);
            CIPHER_Init(&g.ctx, env, g.key + 32, g.iv, 1);
            return make_call(CIPHER_Init, &g.ctx, nullptr, g.key, nullptr, dir);
          }, context_written);
    }

    // Update: with nothing, part of a block or a whole block (held back
    // when decrypting) already buffered, every length class.
    for (int enc : {1, 0}) {
      for (int pre : std::set<int>{0, 5, bs}) {
        for (int inl : std::set<int>{0, 1, bs - 1, bs, bs + 1, 16 * 16, 16 * 17 + 3}) {
          for (const Layout &l : kLayouts) {
            if (l.in_place && pre != 0) continue;  // documented: only with nothing buffered
            add("CIPHER_Update", std::string(d.name) + (enc ? ", encrypting" : ", decrypting") +
                                     ", " + std::to_string(pre) + " bytes buffered, " +
                                     std::to_string(inl) + " bytes, " + l.name,
                aes, [=] {
                  memset(&g.ctx, 0, sizeof g.ctx);
                  CIPHER_Init(&g.ctx, env, g.key, g.iv, enc);
                  int n = 0;
                  if (pre > 0) CIPHER_Update(&g.ctx, g.aux, &n, g.aux + 512, pre);
                  return make_call(CIPHER_Update, &g.ctx, l.out(), &g.outl, l.in(), inl);
                }, context_written);
          }
        }
      }
    }
    add("CIPHER_Update", std::string(d.name) + ", unbound context", false, [] {
      memset(&g.ctx, 0, sizeof g.ctx);
      return make_call(CIPHER_Update, &g.ctx, g.out, &g.outl, g.in, 16);
    }, context_written);

    // Final: encrypting after 0, 1, bs - 1 and many bytes; decrypting with
    // no data, a partial block, a held block of good and of bad padding.
    for (size_t ooff : {size_t{0}, size_t{1}}) {
      const std::string where = ooff ? ", output unaligned" : "";
      for (int pre : std::set<int>{0, 1, bs - 1, 16 * 17 + 3}) {
        add("CIPHER_Final", std::string(d.name) + ", encrypting after " + std::to_string(pre) +
                                " bytes" + where,
            aes, [=] {
              memset(&g.ctx, 0, sizeof g.ctx);
              CIPHER_Init(&g.ctx, env, g.key, g.iv, 1);
              int n = 0;
              if (pre > 0) CIPHER_Update(&g.ctx, g.aux, &n, g.aux + 512, pre);
              return make_call(CIPHER_Final, &g.ctx, g.out + ooff, &g.outl);
            }, context_written);
      }
      for (int kind = 0; kind < 4; ++kind) {
        static const char *const kinds[] = {"no data", "a partial block", "good padding",
                                            "bad padding"};
        add("CIPHER_Final", std::string(d.name) + ", decrypting, " + kinds[kind] + where, aes,
            [=] {
              memset(&g.ctx, 0, sizeof g.ctx);
              int n = 0, m = 0;
              int len = 0;
              if (kind == 2) {  // the ciphertext of 16 * 17 + 3 bytes
                memset(&g.ctx2, 0, sizeof g.ctx2);
                CIPHER_Init(&g.ctx2, env, g.key, g.iv, 1);
                CIPHER_Update(&g.ctx2, g.aux, &n, g.aux + 512, 16 * 17 + 3);
                CIPHER_Final(&g.ctx2, g.aux + n, &m);
                len = n + m;
              } else if (kind == 3) {
                len = 16 * 17;
              } else if (kind == 1) {
                len = bs > 1 ? bs - 1 : 3;
              }
              CIPHER_Init(&g.ctx, env, g.key, g.iv, 0);
              if (len > 0) CIPHER_Update(&g.ctx, g.in, &n, g.aux, len);
              return make_call(CIPHER_Final, &g.ctx, g.out + ooff, &g.outl);
            }, context_written);
      }
    }
  }
  add("CIPHER_Init", "unbound context, no descriptor", false, [] {
    memset(&g.ctx, 0, sizeof g.ctx);
    return make_call(CIPHER_Init, &g.ctx, nullptr, g.key, g.iv, 1);
  }, context_written);
  add("CIPHER_Cleanup", "unbound context", false, [] {
    memset(&g.ctx, 0, sizeof g.ctx);
    return make_call(CIPHER_Cleanup, &g.ctx);
  }, context_written);
  add("CIPHER_Final", "unbound context", false, [] {
    memset(&g.ctx, 0, sizeof g.ctx);
    return make_call(CIPHER_Final, &g.ctx, g.out, &g.outl);
  }, context_written);
  // The library's own known answers: every family and descriptor.
  add("zyncipher_selftest", "", true, [] { return make_call(zyncipher_selftest); },
      [] { return std::string(); });
  add("zyncipher_version", "", false, [] { return make_call(zyncipher_version); },
      [] { return std::string(); });
}

// --- DES --------------------------------------------------------------------------

const uint8_t kWeakFirst[8] = {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
const uint8_t kSemiWeakLast[8] = {0xfe, 0xe0, 0xfe, 0xe0, 0xfe, 0xf1, 0xfe, 0xf1};

std::string des_written() {
  return bytes_of(g.sched, sizeof g.sched) + bytes_of(g.data, sizeof g.data) +
         bytes_of(g.key, sizeof g.key) + bytes_of(g.iv, sizeof g.iv) + written_buffers();
}

// Key variants for the checked setups: odd parity, bad parity, weak.
void des_key_variant(int v) {
  fill(g.key, 8, 6);
  des_set_odd_parity(g.key);
  if (v == 1) g.key[5] ^= 1;
  if (v == 2) memcpy(g.key, kSemiWeakLast, 8);
}
const char *const kDesKeyVariants[] = {"odd parity", "bad parity", "weak"};

void add_des_cases() {
  for (size_t off : {size_t{0}, size_t{1}}) {
    const std::string where = off ? "key unaligned" : "key aligned";
    add("des_set_odd_parity", where, false,
        [off] { return make_call(des_set_odd_parity, g.key + off); }, des_written);
    add("des_fixup_key_parity", where, false,
        [off] { return make_call(des_fixup_key_parity, g.key + off); }, des_written);
    add("des_set_key_unchecked", where, false, [off] {
      return make_call(des_set_key_unchecked, g.key + off, g.sched[0]);
    }, des_written);
  }
  for (int v = 0; v < 3; ++v) {
    add("des_check_key_parity", kDesKeyVariants[v], false, [v] {
      des_key_variant(v);
      return make_call(des_check_key_parity, g.key);
    }, des_written);
    add("des_set_key_checked", kDesKeyVariants[v], false, [v] {
      des_key_variant(v);
      return make_call(des_set_key_checked, g.key, g.sched[0]);
    }, des_written);
    for (int check : {0, 1}) {
      for (bool sched : {false, true}) {
        add(sched ? "des_key_sched" : "des_set_key",
            std::string(kDesKeyVariants[v]) + ", des_check_key " + std::to_string(check), false,
            [v, check, sched] {
              des_key_variant(v);
              des_check_key = check;
              return make_call(sched ? des_key_sched : des_set_key, g.key, g.sched[0]);
            }, [] {
              const int flag = des_check_key;
              des_check_key = 0;
              return des_written() + bytes_of(&flag, sizeof flag);
            });
      }
    }
  }
  add("des_is_weak_key", "first weak key", false, [] {
    memcpy(g.key, kWeakFirst, 8);
    return make_call(des_is_weak_key, g.key);
  }, des_written);
  add("des_is_weak_key", "last semi-weak key", false, [] {
    memcpy(g.key, kSemiWeakLast, 8);
    return make_call(des_is_weak_key, g.key);
  }, des_written);
  add("des_is_weak_key", "other key", false, [] { return make_call(des_is_weak_key, g.key); },
      des_written);

  auto schedules = [] {
    for (int i = 0; i < 3; ++i) des_set_key_unchecked(g.key + 8 * i, g.sched[i]);
  };
  for (int enc : {1, 0}) {
    const std::string what = enc ? "encrypt" : "decrypt";
    add("des_encrypt", what, false, [=] {
      schedules();
      return make_call(des_encrypt, g.data, g.sched[0], enc);
    }, des_written);
    add("des_encrypt2", what, false, [=] {
      schedules();
      return make_call(des_encrypt2, g.data, g.sched[0], enc);
    }, des_written);
    for (const Layout &l : kLayouts) {
      add("des_ecb_encrypt", what + ", " + l.name, false, [=] {
        schedules();
        return make_call(des_ecb_encrypt, l.in(), l.out(), g.sched[0], enc);
      }, des_written);
      for (int len : {0, 1, 7, 8, 9, 31, 32, 33, 100, 16 * 17}) {
        const std::string w = what + ", " + std::to_string(len) + " bytes, " + l.name;
        add("des_ncbc_encrypt", w, false, [=] {
          schedules();
          return make_call(des_ncbc_encrypt, l.in(), l.out(), len, g.sched[0], g.iv, enc);
        }, des_written);
        add("des_ede3_cbc_encrypt", w, false, [=] {
          schedules();
          return make_call(des_ede3_cbc_encrypt, l.in(), l.out(), len, g.sched[0], g.sched[1],
                           g.sched[2], g.iv, enc);
        }, des_written);
      }
    }
  }
  add("des_encrypt3", "", false, [=] {
    schedules();
    return make_call(des_encrypt3, g.data, g.sched[0], g.sched[1], g.sched[2]);
  }, des_written);
  add("des_decrypt3", "", false, [=] {
    schedules();
    return make_call(des_decrypt3, g.data, g.sched[0], g.sched[1], g.sched[2]);
  }, des_written);
}

// The exported names that are data, not functions.
const std::set<std::string> kDataExports = {"des_SPtrans", "des_check_key"};

std::vector<std::string> exported_functions() {
  std::vector<std::string> names;
  std::ifstream in(ZYN_EXPORTS);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (kDataExports.count(line) == 0) names.push_back(line);
  }
  return names;
}

// --- measuring --------------------------------------------------------------------

struct EngineMode {
  std::string name;
  EngineId id;
  bool first_call;  // the process's first AES call: the engine is looked for
};

std::vector<EngineMode> engine_modes() {
  // The software engine first: the hardware ones serve 10, 12 and 14
  // rounds only and leave the other counts to it, so a depth that both
  // reach is named after it.  The constant-time build never calls the
  // tables (only the tests' switch reaches them).
  using zyncipher::aes::kEngineList;
  using zyncipher::aes::Serves;
  std::vector<EngineMode> modes;
  // The software engine: the first of the list for every round count.
  for (const auto &e : kEngineList) {
    if (e.built && e.serves == Serves::kEveryRoundCount) {
      modes.push_back({std::string("engine ") + e.name, e.id, false});
      break;
    }
  }
  for (const auto &e : kEngineList) {
    if (e.serves == Serves::kAesKeySizes && zyncipher::aes::engine_record(e.id) != nullptr) {
      modes.push_back({std::string("engine ") + e.name, e.id, false});
    }
  }
#if ZYN_AES_CHOICE_AT_RUN_TIME
  modes.push_back({"first AES call (engine looked for)", EngineId::kAutomatic, true});
#endif
  return modes;
}

struct Deepest {
  size_t bytes = 0;
  std::string inputs;
};

// The figures file: rows "target build compiler function bytes".
struct Figures {
  std::vector<std::string> header;  // the comment lines at the top
  std::vector<std::vector<std::string>> rows;
};

Figures read_figures() {
  Figures f;
  std::ifstream in(ZYN_STACK_FIGURES);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      if (f.rows.empty()) f.header.push_back(line);
      continue;
    }
    std::istringstream ls(line);
    std::vector<std::string> cols;
    std::string c;
    while (ls >> c) cols.push_back(c);
    if (cols.size() == 5) f.rows.push_back(cols);
  }
  return f;
}

// Replaces this build's rows, keeping the others and their order.
bool write_figures(const std::vector<std::string> &key, const std::vector<std::string> &functions,
                   const std::map<std::string, Deepest> &measured) {
  Figures f = read_figures();
  std::vector<std::vector<std::string>> rows;
  bool placed = false;
  auto ours = [&] {
    for (const auto &fn : functions) {
      rows.push_back({key[0], key[1], key[2], fn, std::to_string(measured.at(fn).bytes)});
    }
    placed = true;
  };
  for (const auto &r : f.rows) {
    if (r[0] == key[0] && r[1] == key[1] && r[2] == key[2]) {
      if (!placed) ours();
    } else {
      rows.push_back(r);
    }
  }
  if (!placed) ours();
  std::ofstream out(ZYN_STACK_FIGURES);
  for (const auto &h : f.header) out << h << '\n';
  for (const auto &r : rows) out << r[0] << ' ' << r[1] << ' ' << r[2] << ' ' << r[3] << ' ' << r[4] << '\n';
  return static_cast<bool>(out);
}

TEST(StackUsage, EveryExportedFunctionHasCases) {
  const std::vector<std::string> names = exported_functions();
  ASSERT_FALSE(names.empty()) << "cannot read the exported names from " << ZYN_EXPORTS;
  reset_work();
  g_cases.clear();
  add_rijndael_cases();
  add_frontend_cases();
  add_des_cases();
  std::set<std::string> covered;
  for (const Case &c : g_cases) covered.insert(c.function);
  for (const std::string &n : names) {
    EXPECT_EQ(covered.count(n), 1u) << n << " is exported but test_stack_usage has no call of it";
  }
  for (const std::string &n : covered) {
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end())
        << n << " has stack cases but is not in " << ZYN_EXPORTS;
  }
}

TEST(StackUsage, WithinTenPercentOfTheRecordedFigures) {
  PaintedStack stack;
  ASSERT_TRUE(stack.ok()) << "mmap of the painted stack failed";
#if !ZYN_HAVE_STACK_CALL
  FAIL() << "support/stack_call.S has no stack switch for this processor: add one";
#endif
  const std::vector<std::string> functions = exported_functions();
  ASSERT_FALSE(functions.empty()) << "cannot read the exported names from " << ZYN_EXPORTS;
  const std::vector<std::string> key = {target_name(), build_name(), compiler_name()};
  const std::string key_text = key[0] + " " + key[1] + " " + key[2];

  reset_work();
  g_cases.clear();
  add_rijndael_cases();
  add_frontend_cases();
  add_des_cases();

  // ZYN_STACK_LIST=1 prints every call's depth (the most over the offsets).
  const bool list = std::getenv("ZYN_STACK_LIST") != nullptr;
  std::map<std::string, Deepest> deepest;
  int mismatches = 0;
  const std::vector<EngineMode> modes = engine_modes();
  ASSERT_FALSE(modes.empty());
  for (size_t m = 0; m < modes.size(); ++m) {
    const EngineMode &mode = modes[m];
    ASSERT_TRUE(zyncipher::aes::force_engine(mode.id)) << mode.name;
    for (const Case &c : g_cases) {
      if (!c.aes && m != 0) continue;  // one pass is enough for what no engine runs
      auto prepare = [&] {
        reset_work();
        // kAutomatic forgets the engine found: the next call looks again.
        if (mode.first_call) zyncipher::aes::force_engine(EngineId::kAutomatic);
        return c.prepare();
      };
      // The call made normally: what the painted runs must give.
      Call call = prepare();
      const uintptr_t want = call.direct() & call.result_mask;
      const std::string want_bytes = c.written();
      size_t case_max = 0;
      for (size_t i = 0; i < kOffsets; ++i) {
        call = prepare();
        uintptr_t got = 0;
        const size_t depth = stack.run(call, i * kCallAlign, i % 2 == 0 ? 0xa5 : 0x5a, &got);
        ASSERT_LT(depth, PaintedStack::kPainted - 256)
            << c.function << " (" << c.inputs << "): the call went to the bottom of the "
            << PaintedStack::kPainted << "-byte region";
        got &= call.result_mask;
        if ((got != want || c.written() != want_bytes) && ++mismatches <= 5) {
          ADD_FAILURE() << c.function << " (" << c.inputs << ", " << mode.name
                        << "): on the painted stack the call gave other results than made "
                           "normally: the measurement is not of the intended call";
        }
        case_max = std::max(case_max, depth);
        Deepest &d = deepest[c.function];
        if (depth > d.bytes) {
          d.bytes = depth;
          d.inputs = c.inputs.empty() ? "" : c.inputs + ", ";
          if (c.aes) d.inputs += mode.name + ", ";
          d.inputs += "sp offset " + std::to_string(i * kCallAlign);
        }
      }
      if (list) {
        std::printf("[  CALL    ] %5zu  %s (%s%s%s)\n", case_max, c.function.c_str(),
                    c.inputs.c_str(), c.inputs.empty() || !c.aes ? "" : ", ",
                    c.aes ? mode.name.c_str() : "");
      }
    }
  }
  zyncipher::aes::force_engine(EngineId::kAutomatic);
  des_check_key = 0;
  ASSERT_EQ(mismatches, 0);

  // For the record: what the C library's functions themselves need here
  // (part of the figures wherever they are the deepest callee).
  size_t libc[3] = {};
  for (size_t n : {size_t{16}, size_t{256}, size_t{656}}) {
    for (size_t off : {size_t{0}, size_t{1}}) {
      const Call calls[3] = {make_call(memcpy, static_cast<void *>(g.out + off),
                                       static_cast<const void *>(g.in), n),
                             make_call(memset, static_cast<void *>(g.out + off), 0, n),
                             make_call(memcmp, static_cast<const void *>(g.out + off),
                                       static_cast<const void *>(g.out + off), n)};
      for (int k = 0; k < 3; ++k) {
        for (size_t i = 0; i < kOffsets; ++i) {
          uintptr_t ignored = 0;
          libc[k] = std::max(libc[k], stack.run(calls[k], i * kCallAlign,
                                                i % 2 == 0 ? 0xa5 : 0x5a, &ignored));
        }
      }
    }
  }
  std::printf("[  STACK   ] the C library's memcpy, memset and memcmp here: %zu, %zu and %zu "
              "bytes\n", libc[0], libc[1], libc[2]);

  const bool write = std::getenv("ZYN_WRITE_STACK") != nullptr;
  if (write) {
    ASSERT_TRUE(write_figures(key, functions, deepest)) << "cannot write " << ZYN_STACK_FIGURES;
    std::printf("[  STACK   ] recorded %zu figures for %s in %s\n", functions.size(),
                key_text.c_str(), ZYN_STACK_FIGURES);
  }
  std::map<std::string, size_t> figure;
  for (const auto &r : read_figures().rows) {
    if (r[0] == key[0] && r[1] == key[1] && r[2] == key[2]) {
      figure[r[3]] = static_cast<size_t>(std::strtoul(r[4].c_str(), nullptr, 10));
    }
  }

  const std::string record =
      "record the figures of this target, build and compiler: ZYN_WRITE_STACK=1 "
      "tests/test_stack_usage in its build directory (under the emulator for a cross build; "
      "scripts/stack-usage.sh record PRESET builds and runs it)";
  std::printf("[  STACK   ] %s: bytes of stack per exported function\n", key_text.c_str());
  std::printf("[  STACK   ] %-24s %7s %7s %7s  deepest call\n", "function", "now", "figure",
              "limit");
  for (const std::string &fn : functions) {
    const Deepest &d = deepest[fn];
    const auto it = figure.find(fn);
    const size_t rec = it != figure.end() ? it->second : 0;
    const size_t limit = rec + rec / 10;
    std::printf("[  STACK   ] %-24s %7zu %7s %7s  %s\n", fn.c_str(), d.bytes,
                it != figure.end() ? std::to_string(rec).c_str() : "-",
                it != figure.end() ? std::to_string(limit).c_str() : "-", d.inputs.c_str());
  }
  ASSERT_FALSE(figure.empty()) << "no stack figures for " << key_text << " in "
                               << ZYN_STACK_FIGURES << "; " << record;
  for (const std::string &fn : functions) {
    const Deepest &d = deepest[fn];
    const auto it = figure.find(fn);
    if (it == figure.end()) {
      ADD_FAILURE() << "no stack figure for " << fn << " of " << key_text << " in "
                    << ZYN_STACK_FIGURES << " (this build measures " << d.bytes << " bytes); "
                    << record;
      continue;
    }
    const size_t rec = it->second;
    const size_t limit = rec + rec / 10;
    EXPECT_LE(d.bytes, limit) << fn << " needs " << d.bytes << " bytes of stack, more than 10 % "
                              << "over the " << rec << " recorded for " << key_text << " in "
                              << ZYN_STACK_FIGURES << " (limit " << limit << "); deepest call: "
                              << d.inputs << ".  If the growth is meant, " << record;
    if (d.bytes * 10 < rec * 9) {
      std::printf("[  STACK   ] note: %s needs %zu bytes, under 90 %% of the %zu recorded; "
                  "recording again would tighten the bound\n",
                  fn.c_str(), d.bytes, rec);
    }
  }
}

}  // namespace
