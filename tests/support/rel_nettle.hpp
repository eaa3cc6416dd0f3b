// Nettle as an independent reference, through its public API only.  Its
// des.h defines macros named des_encrypt and des_set_key, so Nettle is
// included only in rel_nettle.cpp and these wrappers carry neutral names.
// Lengths are in bytes; CBC lengths are multiples of the block size; iv is
// updated to the last ciphertext block.
#ifndef ZYNCIPHER_TESTS_REL_NETTLE_HPP
#define ZYNCIPHER_TESTS_REL_NETTLE_HPP

#include <cstddef>
#include <cstdint>

namespace nref {

// AES with a 16-, 24- or 32-byte key, ECB over whole blocks.
void aes_ecb(bool encrypt, const uint8_t *key, size_t key_len,
             const uint8_t *in, size_t len, uint8_t *out);
void aes_cbc(bool encrypt, const uint8_t *key, size_t key_len, uint8_t *iv,
             const uint8_t *in, size_t len, uint8_t *out);
// DES (8-byte key) and three-key triple DES (24-byte key, EDE).
void des_ecb(bool encrypt, const uint8_t *key, const uint8_t *in, size_t len,
             uint8_t *out);
void des_cbc(bool encrypt, const uint8_t *key, uint8_t *iv, const uint8_t *in,
             size_t len, uint8_t *out);
void des3_ecb(bool encrypt, const uint8_t *key, const uint8_t *in, size_t len,
              uint8_t *out);
void des3_cbc(bool encrypt, const uint8_t *key, uint8_t *iv,
              const uint8_t *in, size_t len, uint8_t *out);

}  // namespace nref

#endif
