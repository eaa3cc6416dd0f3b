// SPDX-License-Identifier: MIT
// The tool's view of the library: the cipher names it accepts, the
// descriptor behind each, and the exit codes every command shares.
#ifndef ZYNCIPHER_TOOL_CIPHERS_HPP
#define ZYNCIPHER_TOOL_CIPHERS_HPP

#include <zyncipher/cipher.h>

#include <cstddef>
#include <string>

namespace tool {

// Exit codes of every command (listed in each --help).
enum Exit : int {
  kOk = 0,
  kUsage = 1,        // bad arguments: option, cipher name, key, IV, hex
  kIo = 2,           // unreadable input, unwritable output
  kBadDecrypt = 3,   // padding or length check of the last block failed
  kFailed = 4,       // self-test failure, or a library call refused
};

enum class Family { kNull, kAes, kDes };

struct Cipher {
  const char *name;
  const CIPHER_Environ *(*environ)();  // descriptor function of the library
  Family family;
  bool chain_restarts;  // aes-*-cbc: the chain restarts at every block call
  bool uses_iv;         // false for ECB and the null cipher; AES: CBC
  int key_bits;         // AES key length; 0 for the other families
};

extern const Cipher kCiphers[];
extern const int kCipherCount;

// The cipher called name, or nullptr.
const Cipher *find_cipher(const std::string &name);

// The AES engine that the library of this build uses on this machine for
// the AES key sizes, by the name of the library's engine list ("vaes",
// "aesni", "armce", "neon"); a software engine ("table", "bitsliced") with the
// hardware engines the build has and the CPU lacks, or none built.
std::string aes_engine();

// Whether this CPU runs the library of this build: false, after saying
// so on standard error, when the library was built for an extension the
// CPU lacks (32-bit ARM with the Crypto Extensions engine on a core
// without AES in AT_HWCAP2, or with the NEON engine on one without NEON in
// AT_HWCAP: the library uses them unchecked).  Every command that calls
// the library asks first.
bool cpu_runs_library();

// "aes-128-cbc, aes-192-cbc, ...": for messages.
std::string cipher_names();
// The same for help texts: the list starts at column `column` and wraps
// before column 80, its further lines indented by `indent` spaces.
std::string cipher_names(size_t column, size_t indent);

}  // namespace tool

#endif
