// SPDX-License-Identifier: MIT
// uintptr_t zyn_stack_call(const void *fn, const uintptr_t args[8], void *sp):
// calls fn(args[0], ..., args[7]) with the stack pointer set to sp, then
// returns fn's integer result on the caller's own stack again.  The
// stack-use test (test_stack_usage.cpp) runs every exported function this
// way on a painted region, so that the depth below sp is the function's
// alone, measured from the stack pointer its call sees, whatever the
// compiler made of the test's own frames.  sp: aligned for calls (16 bytes
// on x86-64, 8 on ARM and MIPS), with 64 bytes above it that the call may
// use as the procedure call standard gives them to a callee: the arguments
// passed on the stack (x86-64: args[6..7]; ARM: args[4..7]; MIPS o32:
// args[4..7] after the 16-byte home area of the register arguments).
// Only integer and pointer arguments; the callee-saved registers are kept.

#if defined(__x86_64__)
	.text
	.globl	zyn_stack_call
	.type	zyn_stack_call, @function
	.p2align 4
zyn_stack_call:
	.cfi_startproc
	pushq	%rbp
	.cfi_def_cfa_offset 16
	.cfi_offset %rbp, -16
	pushq	%rbx
	.cfi_def_cfa_offset 24
	.cfi_offset %rbx, -24
	subq	$8, %rsp
	.cfi_def_cfa_offset 32
	movq	%rsp, %rbx
	.cfi_def_cfa_register %rbx
	movq	%rdi, %r11
	movq	%rsi, %r10
	movq	%rdx, %rsp
	movq	48(%r10), %rax
	movq	%rax, (%rsp)
	movq	56(%r10), %rax
	movq	%rax, 8(%rsp)
	movq	(%r10), %rdi
	movq	8(%r10), %rsi
	movq	16(%r10), %rdx
	movq	24(%r10), %rcx
	movq	32(%r10), %r8
	movq	40(%r10), %r9
	xorl	%eax, %eax
	call	*%r11
	movq	%rbx, %rsp
	.cfi_def_cfa_register %rsp
	addq	$8, %rsp
	.cfi_def_cfa_offset 24
	popq	%rbx
	.cfi_def_cfa_offset 16
	popq	%rbp
	.cfi_def_cfa_offset 8
	ret
	.cfi_endproc
	.size	zyn_stack_call, . - zyn_stack_call

#elif defined(__arm__)
	.syntax unified
	.arm
	.text
	.globl	zyn_stack_call
	.type	zyn_stack_call, %function
	.p2align 2
zyn_stack_call:
	.fnstart
	.cantunwind
	push	{r4, r5, r6, lr}
	mov	r4, sp
	mov	r12, r0
	mov	sp, r2
	ldr	r0, [r1, #16]
	ldr	r2, [r1, #20]
	ldr	r3, [r1, #24]
	ldr	r5, [r1, #28]
	str	r0, [sp]
	str	r2, [sp, #4]
	str	r3, [sp, #8]
	str	r5, [sp, #12]
	ldm	r1, {r0, r1, r2, r3}
	blx	r12
	mov	sp, r4
	pop	{r4, r5, r6, pc}
	.fnend
	.size	zyn_stack_call, . - zyn_stack_call

#elif defined(__mips__) && defined(_ABIO32)
	.text
	.globl	zyn_stack_call
	.type	zyn_stack_call, @function
	.ent	zyn_stack_call
	.p2align 2
	.set	noreorder
	.set	nomacro
zyn_stack_call:
	addiu	$sp, $sp, -16
	sw	$ra, 12($sp)
	sw	$s0, 8($sp)
	sw	$gp, 4($sp)
	move	$s0, $sp
	move	$t9, $a0
	move	$sp, $a2
	lw	$t0, 16($a1)
	lw	$t1, 20($a1)
	lw	$t2, 24($a1)
	lw	$t3, 28($a1)
	sw	$t0, 16($sp)
	sw	$t1, 20($sp)
	sw	$t2, 24($sp)
	sw	$t3, 28($sp)
	lw	$a0, 0($a1)
	lw	$a2, 8($a1)
	lw	$a3, 12($a1)
	jalr	$t9
	lw	$a1, 4($a1)
	move	$sp, $s0
	lw	$gp, 4($sp)
	lw	$s0, 8($sp)
	lw	$ra, 12($sp)
	jr	$ra
	addiu	$sp, $sp, 16
	.set	macro
	.set	reorder
	.end	zyn_stack_call
	.size	zyn_stack_call, . - zyn_stack_call
#endif

	.section .note.GNU-stack, "", %progbits
