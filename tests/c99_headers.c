/* SPDX-License-Identifier: MIT */
/* All three public headers as strict C99, and a call through each family's
 * names and the self-test's, which checks that they link unmangled. */
#include <zyncipher/cipher.h>
#include <zyncipher/des.h>
#include <zyncipher/rijndael.h>

#include <stdio.h>
#include <string.h>

int main(void) {
  CIPHER_Context ctx;
  const uint8_t msg[5] = {'h', 'e', 'l', 'l', 'o'};
  uint8_t out[8];
  int n = -1, m = -1;

  memset(&ctx, 0, sizeof ctx);
  if (!CIPHER_Init(&ctx, NULL_Environ(), NULL, NULL, 1)) return 1;
  if (!CIPHER_Update(&ctx, out, &n, msg, (int)sizeof msg)) return 2;
  if (!CIPHER_Final(&ctx, out + n, &m)) return 3;
  if (n != 5 || m != 0 || memcmp(out, msg, 5) != 0) return 4;
  if (CIPHER_keylen(NULL_Environ()) != 0) return 5;
  if (!CIPHER_Cleanup(&ctx) || ctx.environ != NULL) return 6;
  if (zyncipher_selftest() != ZYNCIPHER_SELFTEST_OK) return 7;
  printf("C99 headers OK, context %u bytes, libzyncipher %s\n",
         (unsigned)sizeof ctx, zyncipher_version());
  return 0;
}
