// SPDX-License-Identifier: MIT
// The rounds of the bitsliced AES engine in ARM assembly
// (engine_bitsliced_arm.S, written by scripts/gen-aes-bitsliced.py),
// for the cores of the table engine's assembly (engine_table_arm.hpp) that have
// LDRD and STRD: 32-bit little-endian ARM with the ARM instruction set,
// ARMv5TE and later (the E, __ARM_FEATURE_DSP), called from ARM or Thumb
// code.  They replace encrypt_planes and
// decrypt_planes of engine_bitsliced.cpp, on the same planes and plane
// keys; GCC spills about a quarter of its instructions in those rounds
// (the S-box keeps some 22 values alive in 14 registers), the generated
// allocation far fewer, and the barrel shifter does the rotations of
// MixColumns for free.
//
// This header is read by the assembler too, for the condition.
#ifndef ZYNCIPHER_AES_ENGINE_BITSLICED_ARM_HPP
#define ZYNCIPHER_AES_ENGINE_BITSLICED_ARM_HPP

#include "aes/engine_table_arm.hpp"

#if ZYN_AES_ARM_ASM && defined(ZYNCIPHER_CONSTANT_TIME) && defined(__ARM_FEATURE_DSP)
#define ZYN_AES_BS_ARM_ASM 1
#else
#define ZYN_AES_BS_ARM_ASM 0
#endif

#if ZYN_AES_BS_ARM_ASM && !defined(__ASSEMBLER__)
#include <stdint.h>

extern "C" {

// keys: the plane keys 0..rounds (PlaneKeys, engine_bitsliced.hpp); state:
// the eight planes, replaced by the result; rounds: 1 to 14.  No branch
// and no address depends on the keys or the state; the stack the calls
// use is cleared before they return.
void zyn_bs_arm_encrypt(const uint32_t (*keys)[8], int rounds, uint32_t state[8]);
void zyn_bs_arm_decrypt(const uint32_t (*keys)[8], int rounds, uint32_t state[8]);

}  // extern "C"
#endif

#endif
