/* The DES data exports seen from C with the header's types: des_SPtrans as
 * a constant 8 x 64 array, des_check_key as a writable int that switches
 * des_set_key to the checked setup. */
#include <zyncipher/des.h>

#include <stdio.h>

int main(void) {
  const des_block weak = {1, 1, 1, 1, 1, 1, 1, 1};
  des_schedule ks;
  const uint32_t (*table)[64] = des_SPtrans;
  int *flag = &des_check_key;

  if (sizeof des_SPtrans != 8 * 64 * sizeof(uint32_t)) return 1;
  if (table[0][0] != 0x02080800u || table[0][3] != 0x02080802u) return 2;
  if (*flag != 0) return 3;
  if (des_set_key(weak, ks) != 0) return 4;
  *flag = 1;
  if (des_set_key(weak, ks) != -2) return 5;
  des_check_key = 0;
  printf("DES data exports OK\n");
  return 0;
}
