/* SPDX-License-Identifier: MIT */
/* The DES data exports seen from C with the header's types: des_SPtrans as
 * a constant 8 x 64 array (its values are checked against FIPS 46-3 in
 * test_des_block.cpp), des_check_key as a writable int that switches
 * des_set_key to the checked setup. */
#include <zyncipher/des.h>

#include <stdio.h>

int main(void) {
  const des_block weak = {1, 1, 1, 1, 1, 1, 1, 1};
  des_schedule ks;
  const uint32_t (*table)[64] = des_SPtrans;
  int *flag = &des_check_key;
  uint32_t all = 0;
  int k, i;

  if (sizeof des_SPtrans != 8 * 64 * sizeof(uint32_t)) return 1;
  /* Read through the C type: the eight tables fill disjoint groups of four
   * output bits (P spreads each S-box's four bits), together all 32. */
  for (k = 0; k < 8; ++k) {
    uint32_t bits = 0;
    for (i = 0; i < 64; ++i) bits |= table[k][i];
    if ((all & bits) != 0) return 2;
    all |= bits;
  }
  if (all != 0xffffffffu) return 2;
  if (*flag != 0) return 3;
  if (des_set_key(weak, ks) != 0) return 4;
  *flag = 1;
  if (des_set_key(weak, ks) != -2) return 5;
  des_check_key = 0;
  printf("DES data exports OK\n");
  return 0;
}
