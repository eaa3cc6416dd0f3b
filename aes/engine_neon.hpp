// SPDX-License-Identifier: MIT
// The NEON bitsliced AES engine for 32-bit ARMv7-A with NEON
// (ZYNCIPHER_ARM_NEON): its rounds in assembly (engine_neon_arm.S, written
// by scripts/gen-aes-neon.py), the rest in engine_neon.cpp.  Built only
// for little-endian ARM; the two files alone are built for NEON, the
// library's float ABI kept.
//
// This header is read by the assembler too, for the condition.
#ifndef ZYNCIPHER_AES_ENGINE_NEON_HPP
#define ZYNCIPHER_AES_ENGINE_NEON_HPP

// Whether the build has the engine, for the engine list (aes_engine.hpp)
// and the assembly (the build refuses the option but for little-endian
// ARM).
#if defined(__arm__) && defined(ZYNCIPHER_ARM_NEON)
#define ZYN_AES_ENGINE_NEON 1
#else
#define ZYN_AES_ENGINE_NEON 0
#endif

#if ZYN_AES_ENGINE_NEON && defined(__ARM_NEON) && !defined(__ASSEMBLER__)
#include <arm_neon.h>
#include <stddef.h>
#include <stdint.h>

extern "C" {

// keys: the plane keys in the order the rounds take them (rounds + 1 of
// them, eight planes each); rounds: 10, 12 or 14; groups: groups of eight
// blocks, at least one; in may be out.  Decryption: ECB when iv is
// nullptr, else CBC from iv, which is replaced by the last ciphertext
// block.  No branch and no address depends on the keys or the
// data.
void zyn_neon_ecb_encrypt(const uint8x16_t *keys, int rounds, const uint8_t *in, uint8_t *out,
                          size_t groups);
void zyn_neon_decrypt(const uint8x16_t *keys, int rounds, const uint8_t *in, uint8_t *out,
                      size_t groups, uint8_t *iv);

}  // extern "C"
#endif

#endif
