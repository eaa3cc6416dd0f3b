/* SPDX-License-Identifier: MIT */
/* An outside program built against an installed libzyncipher, through
 * pkg-config and through find_package(zyncipher): C99, all three headers,
 * one message through the front end and back. */
#include <stdio.h>
#include <string.h>
#include <zyncipher/cipher.h>
#include <zyncipher/des.h>
#include <zyncipher/rijndael.h>

/* Encrypts a fixed message and decrypts it again through one context, first with the null
   environment, then with AES-128 and triple DES. The first failing step ends the run, and the exit
   status is 0 only if all three messages came back intact. */
static int round_trip(const CIPHER_Environ *env, const uint8_t *key,
                      const uint8_t *iv) {
  static const char msg[] = "outside program, installed library";
  /* Sixteen spare bytes leave room for block padding after the 35 message bytes, which include the
     terminating NUL. */
  uint8_t ct[sizeof msg + 16], pt[sizeof ct];
  CIPHER_Context ctx;
  int n = 0, m = 0, p = 0, q = 0;
  memset(&ctx, 0, sizeof ctx);
  /* Final writes behind what Update produced, hence the offsets n and p; the second Init turns the
     same context round to decrypt all n + m bytes. */
  if (!CIPHER_Init(&ctx, env, key, iv, 1) ||
      !CIPHER_Update(&ctx, ct, &n, (const uint8_t *)msg, (int)sizeof msg) ||
      !CIPHER_Final(&ctx, ct + n, &m) || !CIPHER_Init(&ctx, env, key, iv, 0) ||
      !CIPHER_Update(&ctx, pt, &p, ct, n + m) || !CIPHER_Final(&ctx, pt + p, &q))
    return 0;
  CIPHER_Cleanup(&ctx);
  return p + q == (int)sizeof msg && memcmp(pt, msg, sizeof msg) == 0;
}

int main(void) {
  static const uint8_t key[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                  13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  static const uint8_t iv[16] = {0};
  int ok = round_trip(NULL_Environ(), NULL, NULL) &&
           round_trip(AES128_Environ(), key, iv) &&
           round_trip(DES3_Environ(), key, iv);
  printf("consumer: CIPHER_Context is %u bytes; round trip %s\n",
         (unsigned)sizeof(CIPHER_Context), ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
