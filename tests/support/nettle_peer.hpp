// SPDX-License-Identifier: MIT
// Test kit: Nettle as an independent peer for the cross-checks, through its
// public API only.  Nettle's des.h defines macros named des_encrypt and
// des_set_key, so Nettle is included only in nettle_peer.cpp and these
// wrappers carry names of their own.  Lengths are in bytes, multiples of
// the block size; CBC updates iv to the last ciphertext block.
#ifndef ZYNCIPHER_TESTS_SUPPORT_NETTLE_PEER_HPP
#define ZYNCIPHER_TESTS_SUPPORT_NETTLE_PEER_HPP

#include <cstddef>
#include <cstdint>

namespace zyntest {

// AES with a 16-, 24- or 32-byte key.
void nettle_aes_ecb(bool encrypt, const uint8_t *key, size_t key_len,
                    const uint8_t *in, size_t len, uint8_t *out);
void nettle_aes_cbc(bool encrypt, const uint8_t *key, size_t key_len, uint8_t *iv,
                    const uint8_t *in, size_t len, uint8_t *out);
// DES (8-byte key) and three-key triple DES (24-byte key, EDE).
void nettle_des_ecb(bool encrypt, const uint8_t *key, const uint8_t *in, size_t len,
                    uint8_t *out);
void nettle_des_cbc(bool encrypt, const uint8_t *key, uint8_t *iv, const uint8_t *in,
                    size_t len, uint8_t *out);
void nettle_des3_ecb(bool encrypt, const uint8_t *key, const uint8_t *in, size_t len,
                     uint8_t *out);
void nettle_des3_cbc(bool encrypt, const uint8_t *key, uint8_t *iv, const uint8_t *in,
                     size_t len, uint8_t *out);

}  // namespace zyntest

#endif
