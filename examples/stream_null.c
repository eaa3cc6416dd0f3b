/* SPDX-License-Identifier: MIT */
/* Streams a message through the front end with the null cipher: bind a
 * context, feed the data in pieces, finish, wipe. */
#include <stdio.h>
#include <string.h>
#include <zyncipher/cipher.h>

int main(void) {
  static const char msg[] = "streamed through libzyncipher";
  CIPHER_Context ctx; /* the caller owns the context */
  uint8_t out[sizeof msg];
  int total = 0, n = 0;
  size_t off;

  if (!CIPHER_Init(&ctx, NULL_Environ(), NULL, NULL, 1)) return 1;
  for (off = 0; off < sizeof msg; off += 7) {
    size_t len = sizeof msg - off < 7 ? sizeof msg - off : 7;
    if (!CIPHER_Update(&ctx, out + total, &n, (const uint8_t *)msg + off,
                       (int)len))
      return 1;
    total += n;
  }
  if (!CIPHER_Final(&ctx, out + total, &n)) return 1;
  total += n;
  CIPHER_Cleanup(&ctx);

  printf("%d bytes in, %d bytes out: %s\n", (int)sizeof msg, total,
         memcmp(out, msg, sizeof msg) == 0 ? "identical" : "DIFFERENT");
  return memcmp(out, msg, sizeof msg) == 0 ? 0 : 1;
}
