// SPDX-License-Identifier: MIT
// The cipher names of the command line and their descriptors.
#include "tool/ciphers.hpp"

#include "aes/aes_engine.hpp"
#include "tool/util.hpp"

#if defined(__arm__) && (defined(ZYNCIPHER_ARM_CE) || defined(ZYNCIPHER_ARM_NEON))
#include <sys/auxv.h>
// The Linux ABI's values, where the C library's headers lack them.
#ifndef AT_HWCAP
#define AT_HWCAP 16
#endif
#ifndef AT_HWCAP2
#define AT_HWCAP2 26
#endif
#ifndef HWCAP_NEON
#define HWCAP_NEON (1 << 12)  // 32-bit ARM: Advanced SIMD
#endif
#ifndef HWCAP2_AES
#define HWCAP2_AES (1 << 0)  // 32-bit ARM: AESE, AESD, AESMC, AESIMC
#endif
#endif

namespace tool {

const Cipher kCiphers[] = {
    {"aes-128-cbc", AES128_Environ, Family::kAes, true, true, 128},
    {"aes-192-cbc", AES192_Environ, Family::kAes, true, true, 192},
    {"aes-256-cbc", AES256_Environ, Family::kAes, true, true, 256},
    {"aes-128-cbc-standard", AES128_CHAINED_Environ, Family::kAes, false, true, 128},
    {"aes-192-cbc-standard", AES192_CHAINED_Environ, Family::kAes, false, true, 192},
    {"aes-256-cbc-standard", AES256_CHAINED_Environ, Family::kAes, false, true, 256},
    {"aes-128-ecb", AES128_ECB_Environ, Family::kAes, false, false, 128},
    {"des-cbc", DES_Environ, Family::kDes, false, true, 0},
    {"des-ede3-cbc", DES3_Environ, Family::kDes, false, true, 0},
    {"null", NULL_Environ, Family::kNull, false, false, 0},
};
const int kCipherCount = static_cast<int>(sizeof kCiphers / sizeof kCiphers[0]);

std::string aes_engine() {
  // The library's choice for the AES key sizes, from its list of engines
  // (header-only: the command links the shared object, which exports no
  // internal name), and the hardware engines this build has but this CPU
  // lacks.
  using zyncipher::aes::kEngineList;
  using zyncipher::aes::Serves;
  const auto &chosen = kEngineList[zyncipher::aes::chosen_engine(10)];
  std::string s = chosen.name;
  if (chosen.serves == Serves::kEveryRoundCount) {
    std::string lacking;
    for (const auto &e : kEngineList) {
      if (e.built && e.serves == Serves::kAesKeySizes && !e.available()) {
        lacking += std::string(lacking.empty() ? "" : ", ") + e.name;
      }
    }
    s += lacking.empty() ? ", no hardware engine in this build"
                         : ", this CPU lacks " + lacking;
  }
  return s;
}

bool cpu_runs_library() {
#if defined(__arm__) && defined(ZYNCIPHER_ARM_CE)
  if ((getauxval(AT_HWCAP2) & HWCAP2_AES) == 0) {
    complain("this libzyncipher was built for the ARMv8 Crypto Extensions "
             "(AES), which this CPU lacks; use a build without "
             "-DZYNCIPHER_ARM_CE");
    return false;
  }
#endif
#if defined(__arm__) && defined(ZYNCIPHER_ARM_NEON)
  if ((getauxval(AT_HWCAP) & HWCAP_NEON) == 0) {
    complain("this libzyncipher was built for NEON (Advanced SIMD), which "
             "this CPU lacks; use a build without -DZYNCIPHER_ARM_NEON");
    return false;
  }
#endif
  return true;
}

const Cipher *find_cipher(const std::string &name) {
  for (const Cipher &c : kCiphers) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

std::string cipher_names() {
  std::string s;
  for (const Cipher &c : kCiphers) {
    if (!s.empty()) s += ", ";
    s += c.name;
  }
  return s;
}

std::string cipher_names(size_t column, size_t indent) {
  std::string s;
  for (int i = 0; i < kCipherCount; ++i) {
    const std::string word =
        std::string(kCiphers[i].name) + (i + 1 < kCipherCount ? "," : "");
    if (i > 0 && column + 1 + word.size() > 79) {
      s += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (i > 0) {
      s += ' ';
      ++column;
    }
    s += word;
    column += word.size();
  }
  return s;
}

}  // namespace tool
