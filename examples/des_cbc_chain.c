/* SPDX-License-Identifier: MIT */
/* DES CBC with the IV carried between calls: the routine leaves the last
 * ciphertext block in the caller's IV, so a message given in pieces of
 * whole blocks chains as one.  Key, IV and message are the example of
 * FIPS 81 Appendix B ("Now is the time for all "). */
#include <stdio.h>
#include <string.h>
#include <zyncipher/des.h>

static const des_block key = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
static const des_block iv0 = {0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};
static const uint8_t want[24] = {
    0xe5, 0xc7, 0xcd, 0xde, 0x87, 0x2b, 0xf2, 0x7c, 0x43, 0xe9, 0x34, 0x00,
    0x8c, 0x38, 0x9c, 0x0f, 0x68, 0x37, 0x88, 0x49, 0x9a, 0x7c, 0x05, 0xf6};

int main(void) {
  static const char msg[] = "Now is the time for all ";
  des_schedule ks; /* caller-owned, serves both directions */
  des_block iv;
  uint8_t ct[24], pt[25];
  int i;

  des_set_key_unchecked(key, ks);

  /* Encrypt in two calls, 8 then 16 bytes, with the same IV block: after
   * the first call it holds ciphertext block 0. */
  memcpy(iv, iv0, sizeof iv);
  des_ncbc_encrypt((const uint8_t *)msg, ct, 8, ks, iv, 1);
  des_ncbc_encrypt((const uint8_t *)msg + 8, ct + 8, 16, ks, iv, 1);

  /* Decrypt in one call from the original IV. */
  memcpy(iv, iv0, sizeof iv);
  des_ncbc_encrypt(ct, pt, 24, ks, iv, 0);
  pt[24] = 0;

  for (i = 0; i < 24; i++) printf("%02x", ct[i]);
  printf("\n%s\n", (const char *)pt);
  if (memcmp(ct, want, sizeof want) != 0) {
    printf("ciphertext differs from FIPS 81 Appendix B\n");
    return 1;
  }
  return memcmp(pt, msg, 24) == 0 ? 0 : 1;
}
