/* SPDX-License-Identifier: MIT */
/* Preloaded into the zyncipher command by test_tool: a des_ecb_encrypt
 * that does not encrypt (it copies), in place of the library's, so that
 * the library's self-test fails in its DES group. */
#include <string.h>
#include <zyncipher/des.h>

void des_ecb_encrypt(const des_block input, des_block output,
                     const des_schedule ks, int enc) {
  (void)ks;
  (void)enc;
  memmove(output, input, 8);
}
