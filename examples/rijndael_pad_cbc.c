/* SPDX-License-Identifier: MIT */
/* Rijndael padded CBC: prepare one key instance per direction and one
 * cipher instance (mode and IV), encrypt a message of any length with
 * PKCS #7 padding, decrypt it back.  Key, IV and message are those of
 * NIST SP 800-38A F.2.1, so the first ciphertext block is published. */
#include <stdio.h>
#include <string.h>
#include <zyncipher/rijndael.h>

static const uint8_t key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
static const uint8_t iv[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                               0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
static const uint8_t msg[20] = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f,
                                0x96, 0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93,
                                0x17, 0x2a, 0xae, 0x2d, 0x8a, 0x57};
static const uint8_t first_block[16] = {0x76, 0x49, 0xab, 0xac, 0x81, 0x19,
                                        0xb2, 0x46, 0xce, 0xe9, 0x8e, 0x9b,
                                        0x12, 0xe9, 0x19, 0x7d};

int main(void) {
  rijndael_keyState enc, dec; /* the caller owns every record */
  rijndael_cipherState cbc;
  uint8_t ct[sizeof msg + 16], pt[sizeof ct];
  int n, m, i;

  /* Key length in bits; 0 on success.  The IV is copied into the record. */
  if (rijndael_makeKey(&enc, RIJNDAEL_KEY_ENCRYPT, 128, key) != 0 ||
      rijndael_makeKey(&dec, RIJNDAEL_KEY_DECRYPT, 128, key) != 0 ||
      rijndael_cipherInit(&cbc, RIJNDAEL_MODE_CBC, iv) != 1)
    return 1;

  /* Lengths in bytes: 20 bytes become 32 (the second block padded with
   * twelve bytes of value 12).  Each call starts its chain at the IV. */
  n = rijndael_padEncrypt(&cbc, &enc, msg, (int)sizeof msg, ct);
  m = rijndael_padDecrypt(&cbc, &dec, ct, n, pt);

  printf("%d bytes -> %d bytes:", (int)sizeof msg, n);
  for (i = 0; i < n; i++) printf(" %02x", ct[i]);
  printf("\n");
  if (n != 32 || memcmp(ct, first_block, 16) != 0) {
    printf("ciphertext differs from SP 800-38A F.2.1\n");
    return 1;
  }
  if (m != (int)sizeof msg || memcmp(pt, msg, sizeof msg) != 0) {
    printf("decryption failed (%d)\n", m);
    return 1;
  }
  printf("decrypted back to %d bytes\n", m);
  return 0;
}
