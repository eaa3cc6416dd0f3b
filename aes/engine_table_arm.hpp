// SPDX-License-Identifier: MIT
// The table engine's ECB and CBC loops in ARM assembly (engine_table_arm.S), for
// 32-bit little-endian ARM cores with the ARM instruction set (ARMv5TE and
// later; called from ARM or Thumb code).  The rounds are those of the C
// rounds in engine_table.hpp, on the same tables and round keys: one
// row table per direction, the other rows by the rotation folded into
// each EOR, and the final round on the byte S-box.  The gain over the C
// loops comes from what a compiler does not do with 14 registers: each
// round key comes in by one LDM into the registers that then accumulate
// the round, and nothing spills.
//
// This header is read by the assembler too: the condition, and the offsets
// of the run record that both sides use (checked against the C++ layout).
#ifndef ZYNCIPHER_AES_ENGINE_TABLE_ARM_HPP
#define ZYNCIPHER_AES_ENGINE_TABLE_ARM_HPP

#if defined(ZYNCIPHER_ASM) && defined(__arm__) && defined(__ARMEL__) && \
    defined(__ARM_ARCH_ISA_ARM) && defined(__ARM_ARCH) && __ARM_ARCH >= 5
#define ZYN_AES_ARM_ASM 1
#else
#define ZYN_AES_ARM_ASM 0
#endif

#define ZYN_ARM_RUN_RK 0
#define ZYN_ARM_RUN_TABLE 4
#define ZYN_ARM_RUN_SUB 8
#define ZYN_ARM_RUN_IN 12
#define ZYN_ARM_RUN_OUT 16
#define ZYN_ARM_RUN_BLOCKS 20
#define ZYN_ARM_RUN_PAIRS 24
#define ZYN_ARM_RUN_CHAIN 28

#if ZYN_AES_ARM_ASM && !defined(__ASSEMBLER__)
#include <stddef.h>
#include <stdint.h>

extern "C" {

// One call's work.  rk: round key 0 (encryption) or R (decryption, a
// converted schedule); table: row table 0 of the direction; sub: the byte
// S-box or its inverse; in, out: 4-byte aligned, equal or disjoint,
// advanced by the loop; blocks: at least 1, counted down; pairs: R / 2 - 1
// for an even round count R of at least 4; chain: the CBC chaining value
// as column words, updated to the next one.
struct zyn_aes_arm_run {
  const uint32_t *rk;
  const uint32_t *table;
  const uint8_t *sub;
  const uint8_t *in;
  uint8_t *out;
  uint32_t blocks;
  uint32_t pairs;
  uint32_t chain[4];
};

void zyn_aes_arm_ecb_encrypt(zyn_aes_arm_run *run);
void zyn_aes_arm_cbc_encrypt(zyn_aes_arm_run *run);
void zyn_aes_arm_ecb_decrypt(zyn_aes_arm_run *run);
void zyn_aes_arm_cbc_decrypt(zyn_aes_arm_run *run);

}  // extern "C"

static_assert(offsetof(zyn_aes_arm_run, rk) == ZYN_ARM_RUN_RK &&
              offsetof(zyn_aes_arm_run, table) == ZYN_ARM_RUN_TABLE &&
              offsetof(zyn_aes_arm_run, sub) == ZYN_ARM_RUN_SUB &&
              offsetof(zyn_aes_arm_run, in) == ZYN_ARM_RUN_IN &&
              offsetof(zyn_aes_arm_run, out) == ZYN_ARM_RUN_OUT &&
              offsetof(zyn_aes_arm_run, blocks) == ZYN_ARM_RUN_BLOCKS &&
              offsetof(zyn_aes_arm_run, pairs) == ZYN_ARM_RUN_PAIRS &&
              offsetof(zyn_aes_arm_run, chain) == ZYN_ARM_RUN_CHAIN,
              "engine_table_arm.S reads the run record at these offsets");
#endif

#endif
