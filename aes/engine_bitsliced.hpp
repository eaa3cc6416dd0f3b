// SPDX-License-Identifier: MIT
// The layout of the bitsliced engine (engine_bitsliced.cpp), which its
// rounds in C++ and in ARM assembly (engine_bitsliced_arm.hpp) share: two
// blocks as eight 32-bit bit planes, plane b holding bit b of all 32
// bytes, the byte in row r and column c of block k at bit 8r + 2c + k; the
// round keys of one call as planes of the same layout.
#ifndef ZYNCIPHER_AES_ENGINE_BITSLICED_HPP
#define ZYNCIPHER_AES_ENGINE_BITSLICED_HPP

#include <stdint.h>

#include <zyncipher/rijndael.h>

namespace zyncipher {
namespace aes {
namespace bitsliced {

// One call's round keys as planes: key i meets the state after i rounds
// (encrypting) or rounds - i rounds (decrypting).  The assembly reads
// k[0..rounds].
struct PlaneKeys {
  uint32_t k[RIJNDAEL_MAX_ROUNDS + 1][8];
};

}  // namespace bitsliced
}  // namespace aes
}  // namespace zyncipher

#endif
