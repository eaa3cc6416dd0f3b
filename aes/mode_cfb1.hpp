// SPDX-License-Identifier: MIT
// The CFB-1 mode of SP 800-38A (6.3, s = 1) over an engine's forward
// transform, for the engines that run it one block at a time (the table
// and bitsliced engines; the hardware engines keep the round keys in
// registers across the bits instead).
#ifndef ZYNCIPHER_AES_MODE_CFB1_HPP
#define ZYNCIPHER_AES_MODE_CFB1_HPP

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace zyncipher {
namespace aes {

// CFB-1 (SP 800-38A 6.3, s = 1): one forward transform per bit,
// encrypt_block(reg, o) writing the 16 bytes o; bit j of a block is bit
// 7 - j % 8 of byte j / 8.  The 128-bit register is kept as FIPS-197
// bytes, byte 0 holding its most significant bits.  Each input byte is
// read whole before its output byte is written (in-place use).
template <class EncryptBlock>
void cfb1_bits(EncryptBlock encrypt_block, const uint8_t *iv,
               const uint8_t *in, size_t bytes, uint8_t *out, bool encrypt) {
  alignas(4) uint8_t reg[16];
  alignas(4) uint8_t o[16];
  memcpy(reg, iv, sizeof reg);
  for (size_t n = bytes; n != 0; --n, ++in, ++out) {
    const unsigned x8 = *in;
    unsigned y8 = 0;
    for (int bit = 7; bit >= 0; --bit) {
      encrypt_block(reg, o);
      const unsigned x = (x8 >> bit) & 1u;
      const unsigned y = x ^ (o[0] >> 7);  // top bit of byte 0
      y8 |= y << bit;
      // The ciphertext bit, chosen without a branch on data.
      const unsigned f = encrypt ? y : x;
      for (int i = 0; i < 15; ++i) {
        reg[i] = static_cast<uint8_t>(reg[i] << 1 | reg[i + 1] >> 7);
      }
      reg[15] = static_cast<uint8_t>(static_cast<unsigned>(reg[15]) << 1 | f);
    }
    *out = static_cast<uint8_t>(y8);
  }
}

}  // namespace aes
}  // namespace zyncipher

#endif
