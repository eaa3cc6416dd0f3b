/* SPDX-License-Identifier: MIT */
/* The record layout callers allocate, as a C compiler sees it.  The offsets
 * are those of every ILP32 target (32-bit ARM EABI, MIPS o32). */
#include <stddef.h>
#include <zyncipher/cipher.h>

/* Compile-time checks that pin the sizes of the key, schedule and cipher records and, where
   uintptr_t is 32 bits wide, the member offsets of CIPHER_Context. Nothing here runs: a changed
   member or different padding stops the build at the assertion that no longer holds. */
_Static_assert(sizeof(rijndael_keyState) == 320, "rijndael_keyState size");
/* Direction takes 1 byte plus 3 of padding, keyBits 4, keyBytes 68 and rounds 4, so the round keys
   start at 80; their 240 bytes end the record at 320. */
_Static_assert(offsetof(rijndael_keyState, roundKeys) == 80, "roundKeys");
_Static_assert(sizeof(rijndael_roundKeys) == 240, "rijndael_roundKeys size");
_Static_assert(sizeof(rijndael_cipherState) == 17, "rijndael_cipherState");
_Static_assert(sizeof(des_block) == 8, "des_block size");
_Static_assert(sizeof(des_schedule) == 192, "des_schedule size");
_Static_assert(sizeof(CIPHER_AlgorithmState) == 576, "algorithm_state size");

#if UINTPTR_MAX == 0xffffffffu
_Static_assert(sizeof(CIPHER_Environ) == 28, "CIPHER_Environ size");
_Static_assert(offsetof(CIPHER_Context, environ) == 0, "environ");
_Static_assert(offsetof(CIPHER_Context, encrypt) == 4, "encrypt");
_Static_assert(offsetof(CIPHER_Context, buffered) == 8, "buffered");
_Static_assert(offsetof(CIPHER_Context, initial_iv) == 12, "initial_iv");
_Static_assert(offsetof(CIPHER_Context, working_iv) == 28, "working_iv");
_Static_assert(offsetof(CIPHER_Context, partial_block) == 44, "partial_block");
_Static_assert(offsetof(CIPHER_Context, reserved) == 60, "reserved");
_Static_assert(offsetof(CIPHER_Context, key_len) == 68, "key_len");
_Static_assert(offsetof(CIPHER_Context, iv_len) == 72, "iv_len");
_Static_assert(offsetof(CIPHER_Context, block_size_min4) == 76, "min4");
_Static_assert(offsetof(CIPHER_Context, algorithm_state) == 80, "state");
/* The state starts at 80 and is 576 bytes long, giving 656. */
_Static_assert(sizeof(CIPHER_Context) == 656, "CIPHER_Context size");
#endif
