// SPDX-License-Identifier: MIT
// The cipher names of the command line and their descriptors.
#include "tool/ciphers.hpp"

#include "aes/aes_cpu.hpp"
#include "aes/table_arm.hpp"
#include "tool/util.hpp"

#if defined(__arm__) && defined(ZYNCIPHER_ARM_CE)
#include <sys/auxv.h>
// The Linux ABI's values, where the C library's headers lack them.
#ifndef AT_HWCAP2
#define AT_HWCAP2 26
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
  // The software engine: tables (their loops in assembly on ARM), or
  // bitsliced in the constant-time build.
#if defined(ZYNCIPHER_CONSTANT_TIME)
  const std::string soft = "bitsliced (constant-time build)";
#elif ZYN_AES_ARM_ASM
  const std::string soft = "table (ARM assembly loops)";
#else
  const std::string soft = "table";
#endif
#if defined(ZYNCIPHER_NO_AES_HW)
  return soft + ", hardware engines left out of this build";
#elif defined(__x86_64__) && defined(__GNUC__) && defined(ZYNCIPHER_AES_AESNI)
  switch (zyncipher::aes::x86_aes()) {
    case zyncipher::aes::X86Aes::kVaes:
      return "vaes (AES-NI, VAES with AVX-512)";
    case zyncipher::aes::X86Aes::kAesni:
      return "aesni (AES-NI)";
    default:
      return soft + ", no AES instructions on this CPU";
  }
#elif defined(__arm__) && defined(ZYNCIPHER_ARM_CE)
  return "armce (ARMv8 Crypto Extensions)";
#else
  return soft;
#endif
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
