// SPDX-License-Identifier: MIT
// Test kit for the AES family: preparing key and cipher instances from
// hex, and CFB-1 bit strings ("0110...") as used by the CAVP files.
#ifndef ZYNCIPHER_TESTS_SUPPORT_AES_SUPPORT_HPP
#define ZYNCIPHER_TESTS_SUPPORT_AES_SUPPORT_HPP

#include <zyncipher/rijndael.h>

#include <string>

#include "tests/support/vectors.hpp"

namespace zyntest {

inline rijndael_keyState make_key(const Bytes &key, int direction) {
  rijndael_keyState ks{};
  const int rc = rijndael_makeKey(&ks, direction, static_cast<int>(key.size() * 8),
                                  key.data());
  EXPECT_EQ(rc, 0) << "rijndael_makeKey";
  return ks;
}

inline rijndael_cipherState make_cipher(int mode, const Bytes &iv) {
  rijndael_cipherState cs{};
  const int rc = rijndael_cipherInit(&cs, mode, iv.empty() ? nullptr : iv.data());
  EXPECT_EQ(rc, 1) << "rijndael_cipherInit";
  return cs;
}

// Bit j of a byte string, SP 800-38A order (most significant bit first).
inline int get_bit(const Bytes &b, size_t j) {
  return (b[j / 8] >> (7 - j % 8)) & 1;
}
inline void set_bit(Bytes &b, size_t j, int v) {
  const uint8_t m = static_cast<uint8_t>(0x80u >> (j % 8));
  b[j / 8] = static_cast<uint8_t>(v ? (b[j / 8] | m) : (b[j / 8] & ~m));
}

// "0110" -> bits at the start of whole zero blocks.
inline Bytes bits_to_blocks(const std::string &bits) {
  Bytes out((bits.size() + 127) / 128 * 16, 0);
  for (size_t j = 0; j < bits.size(); ++j) set_bit(out, j, bits[j] == '1');
  return out;
}
inline std::string blocks_to_bits(const Bytes &b, size_t nbits) {
  std::string s;
  for (size_t j = 0; j < nbits; ++j) s += get_bit(b, j) ? '1' : '0';
  return s;
}

// Runs one Rijndael block operation over data; returns its result.
inline int run_block(bool encrypt, const rijndael_cipherState &cs,
                     const rijndael_keyState &ks, const Bytes &in, Bytes &out) {
  out.assign(in.size(), 0);
  const int bits = static_cast<int>(in.size() * 8);
  return encrypt ? rijndael_blockEncrypt(&cs, &ks, in.data(), bits, out.data())
                 : rijndael_blockDecrypt(&cs, &ks, in.data(), bits, out.data());
}

}  // namespace zyntest

#endif
