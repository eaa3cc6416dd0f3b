// SPDX-License-Identifier: MIT
// AES (FIPS-197) ECB and CBC loops of the table engine in ARM assembly:
// the interface and the reasons are in engine_table_arm.hpp.  Built for 32-bit
// little-endian ARM cores only; elsewhere this file is empty.
//
// Registers in the rounds: r0-r3 and r4-r7 hold the two sets of column
// words (the round reads one set and writes the other), r8 the table (the
// byte S-box in the final round), r9 the round-key pointer, r10 a table
// index, r11 the word or byte just loaded, r12 the count of round pairs
// left; lr is the cores' return address.  Each round key is loaded by one
// LDM into the set being written, and the round's 16 lookups are then
// XORed into it.
#include "aes/engine_table_arm.hpp"

#if ZYN_AES_ARM_ASM

	.syntax unified
	.arm
	.text

// The index of byte \b of \s into r10: masked in place for bytes 1 and 2,
// so that the load's shifted index scales it.  The final round reads byte
// 3 straight from \s.
.macro IDX s, b, fin
 .if \b == 0
	and	r10, \s, #0xff
 .elseif \b == 1
	and	r10, \s, #0xff00
 .elseif \b == 2
	and	r10, \s, #0xff0000
 .elseif \fin == 0
	lsr	r10, \s, #24
 .endif
.endm

// The table entry for that byte into r11: a word of the row table in a
// full round, a byte of the S-box in the final round.
.macro LOOK s, b, fin
 .if \fin == 0
  .if \b == 1
	ldr	r11, [r8, r10, lsr #6]
  .elseif \b == 2
	ldr	r11, [r8, r10, lsr #14]
  .else
	ldr	r11, [r8, r10, lsl #2]
  .endif
 .else
  .if \b == 0
	ldrb	r11, [r8, r10]
  .elseif \b == 1
	ldrb	r11, [r8, r10, lsr #8]
  .elseif \b == 2
	ldrb	r11, [r8, r10, lsr #16]
  .else
	ldrb	r11, [r8, \s, lsr #24]
  .endif
 .endif
.endm

// r11 into output column \d as row \b: row table \b is row table 0
// rotated left by 8 * \b bits; the final round's byte goes to row \b.
.macro ACC d, b, fin
 .if \b == 0
	eor	\d, \d, r11
 .elseif \fin == 0
	eor	\d, \d, r11, ror #(32 - 8 * \b)
 .else
	eor	\d, \d, r11, lsl #(8 * \b)
 .endif
.endm

// Finish the previous lookup (into \pd as row \pb) around the next one, so
// that a loaded value is not used by the very next instruction.
.macro STEP fin, pd, pb, s, b
	IDX	\s, \b, \fin
	ACC	\pd, \pb, \fin
	LOOK	\s, \b, \fin
.endm

// The 16 lookups of a round: output column j takes row i from byte i of
// the j-th group's source i (\a0-\a3 for column 0, \b0-\b3 for 1 ...).
.macro COLS fin, d0, d1, d2, d3, a0, a1, a2, a3, b0, b1, b2, b3, c0, c1, c2, c3, e0, e1, e2, e3
	IDX	\a0, 0, \fin
	LOOK	\a0, 0, \fin
	STEP	\fin, \d0, 0, \a1, 1
	STEP	\fin, \d0, 1, \a2, 2
	STEP	\fin, \d0, 2, \a3, 3
	STEP	\fin, \d0, 3, \b0, 0
	STEP	\fin, \d1, 0, \b1, 1
	STEP	\fin, \d1, 1, \b2, 2
	STEP	\fin, \d1, 2, \b3, 3
	STEP	\fin, \d1, 3, \c0, 0
	STEP	\fin, \d2, 0, \c1, 1
	STEP	\fin, \d2, 1, \c2, 2
	STEP	\fin, \d2, 2, \c3, 3
	STEP	\fin, \d2, 3, \e0, 0
	STEP	\fin, \d3, 0, \e1, 1
	STEP	\fin, \d3, 1, \e2, 2
	STEP	\fin, \d3, 2, \e3, 3
	ACC	\d3, 3, \fin
.endm

// One round from \s0-\s3 into \d0-\d3 (ascending registers), starting
// from the round key.  Encryption (SubBytes, ShiftRows, MixColumns,
// AddRoundKey): row i of column j from column j + i; the keys ascend.
// The equivalent inverse cipher: row i of column j from column j - i; the
// keys descend.
.macro ROUND dir, fin, d0, d1, d2, d3, s0, s1, s2, s3
 .ifc \dir, enc
	ldmia	r9!, {\d0-\d3}
	COLS	\fin, \d0, \d1, \d2, \d3, \s0, \s1, \s2, \s3, \s1, \s2, \s3, \s0, \s2, \s3, \s0, \s1, \s3, \s0, \s1, \s2
 .else
	ldmdb	r9!, {\d0-\d3}
	COLS	\fin, \d0, \d1, \d2, \d3, \s0, \s3, \s2, \s1, \s1, \s0, \s3, \s2, \s2, \s1, \s0, \s3, \s3, \s2, \s1, \s0
 .endif
.endm

// The rounds after the first key XOR, for a round count R = 2 * (r12 + 1):
// R - 1 full rounds and the final one.  In: r0-r3 the state, r8 the row
// table, r9 the next round key, r12 the pairs, the final round's S-box at
// [sp].  Out: r0-r3.  Uses r4-r12; r9 ends past the keys read.
.macro CORE name, dir
	.type	\name, %function
	.align	2
\name:
	.fnstart
	.cantunwind
1:	ROUND	\dir, 0, r4, r5, r6, r7, r0, r1, r2, r3
	ROUND	\dir, 0, r0, r1, r2, r3, r4, r5, r6, r7
	subs	r12, r12, #1
	bne	1b
	ROUND	\dir, 0, r4, r5, r6, r7, r0, r1, r2, r3
	ldr	r8, [sp]
	ROUND	\dir, 1, r0, r1, r2, r3, r4, r5, r6, r7
	bx	lr
	.fnend
	.size	\name, . - \name
.endm

	CORE	zyn_aes_arm_enc_core, enc
	CORE	zyn_aes_arm_dec_core, dec

// r0-r3 ^= r4-r7
.macro XOR4
	eor	r0, r0, r4
	eor	r1, r1, r5
	eor	r2, r2, r6
	eor	r3, r3, r7
.endm

// void name(struct zyn_aes_arm_run *run): the mode loop for a direction
// and mode.  The frame keeps the final round's S-box at [sp] for the core
// and the record at [sp, #4]; r11 holds the record between blocks.
.macro MODE name, dir, cbc
	.global	\name
	.hidden	\name
	.type	\name, %function
	.align	2
\name:
	.fnstart
	.cantunwind
	push	{r4-r11, lr}
	sub	sp, sp, #12
	ldr	r1, [r0, #ZYN_ARM_RUN_SUB]
	str	r0, [sp, #4]
	str	r1, [sp]
	mov	r11, r0
 .ifc \dir\cbc, enc1
	// The chaining value lives in r0-r3: it is the block just written.
	add	r10, r11, #ZYN_ARM_RUN_CHAIN
	ldm	r10, {r0-r3}
 .endif
1:	ldr	r10, [r11, #ZYN_ARM_RUN_IN]
	ldr	r9, [r11, #ZYN_ARM_RUN_RK]
 .ifc \dir\cbc, enc1
	ldmia	r10!, {r4-r7}
	str	r10, [r11, #ZYN_ARM_RUN_IN]
	XOR4
 .else
	ldmia	r10!, {r0-r3}
	str	r10, [r11, #ZYN_ARM_RUN_IN]
 .endif
 .ifc \dir, enc
	ldmia	r9!, {r4-r7}
 .else
	ldm	r9, {r4-r7}
 .endif
	XOR4
	ldr	r8, [r11, #ZYN_ARM_RUN_TABLE]
	ldr	r12, [r11, #ZYN_ARM_RUN_PAIRS]
 .ifc \dir, enc
	bl	zyn_aes_arm_enc_core
 .else
	bl	zyn_aes_arm_dec_core
 .endif
	ldr	r11, [sp, #4]
 .ifc \dir\cbc, dec1
	// XOR the chaining value, then keep this block's ciphertext as the
	// next one: read again from the input, which in place is the output
	// and not yet written.
	add	r10, r11, #ZYN_ARM_RUN_CHAIN
	ldm	r10, {r4-r7}
	XOR4
	ldr	r9, [r11, #ZYN_ARM_RUN_IN]
	ldmdb	r9, {r4-r7}
	stm	r10, {r4-r7}
 .endif
	ldr	r10, [r11, #ZYN_ARM_RUN_OUT]
	stmia	r10!, {r0-r3}
	str	r10, [r11, #ZYN_ARM_RUN_OUT]
	ldr	r10, [r11, #ZYN_ARM_RUN_BLOCKS]
	subs	r10, r10, #1
	str	r10, [r11, #ZYN_ARM_RUN_BLOCKS]
	bne	1b
 .ifc \dir\cbc, enc1
	add	r10, r11, #ZYN_ARM_RUN_CHAIN
	stm	r10, {r0-r3}
 .endif
	add	sp, sp, #12
	pop	{r4-r11, pc}
	.fnend
	.size	\name, . - \name
.endm

	MODE	zyn_aes_arm_ecb_encrypt, enc, 0
	MODE	zyn_aes_arm_cbc_encrypt, enc, 1
	MODE	zyn_aes_arm_ecb_decrypt, dec, 0
	MODE	zyn_aes_arm_cbc_decrypt, dec, 1

#endif

	.section .note.GNU-stack, "", %progbits
