/* SPDX-License-Identifier: MIT */
/* Firmware start-up: run the library's known answers once before any key
 * is used, report the library's version, and keep the ciphers off when a
 * group fails (a damaged image or flash, a miscompiled build). */
#include <stdio.h>
#include <zyncipher/cipher.h>

static const char *group_name(int group) {
  switch (group) {
    case ZYNCIPHER_SELFTEST_AES: return "AES";
    case ZYNCIPHER_SELFTEST_DES: return "DES";
    case ZYNCIPHER_SELFTEST_FRONT_END: return "front end";
    default: return "unknown";
  }
}

int main(void) {
  int group = zyncipher_selftest(); /* the caller's stack only; no I/O */

  if (group != ZYNCIPHER_SELFTEST_OK) {
    printf("libzyncipher %s: self-test FAILED in group %d (%s); ciphers "
           "disabled\n",
           zyncipher_version(), group, group_name(group));
    return 1;
  }
  printf("libzyncipher %s: self-test passed\n", zyncipher_version());
  return 0;
}
