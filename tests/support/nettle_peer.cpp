// SPDX-License-Identifier: MIT
// Nettle through its public API, for the cross-checks (see nettle_peer.hpp).
#include "tests/support/nettle_peer.hpp"

#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/des.h>

namespace zyntest {
namespace {

// Holds one expanded AES key for one direction. The constructor expands the key into the union
// member that matches its length, and aes_crypt later picks the same member by key_len, so the two
// selections must stay in step.
struct Aes {
  union {
    aes128_ctx a128;
    aes192_ctx a192;
    aes256_ctx a256;
  } u;
  size_t key_len;
  // Fixed at construction, because AES decryption needs its own key schedule; aes_crypt reads it
  // to choose the matching cipher call.
  bool encrypt;
  Aes(bool enc, const uint8_t *key, size_t len) : key_len(len), encrypt(enc) {
    if (len == 16) enc ? aes128_set_encrypt_key(&u.a128, key) : aes128_set_decrypt_key(&u.a128, key);
    if (len == 24) enc ? aes192_set_encrypt_key(&u.a192, key) : aes192_set_decrypt_key(&u.a192, key);
    if (len == 32) enc ? aes256_set_encrypt_key(&u.a256, key) : aes256_set_decrypt_key(&u.a256, key);
  }
};

// Has the shape of Nettle's cipher callback, with the context as an untyped pointer and dst before
// src, so one function serves ECB directly and CBC through cbc_encrypt and cbc_decrypt.
void aes_crypt(const void *ctx, size_t len, uint8_t *dst, const uint8_t *src) {
  const Aes *a = static_cast<const Aes *>(ctx);
  switch (a->key_len) {
    case 16: a->encrypt ? aes128_encrypt(&a->u.a128, len, dst, src) : aes128_decrypt(&a->u.a128, len, dst, src); break;
    case 24: a->encrypt ? aes192_encrypt(&a->u.a192, len, dst, src) : aes192_decrypt(&a->u.a192, len, dst, src); break;
    default: a->encrypt ? aes256_encrypt(&a->u.a256, len, dst, src) : aes256_decrypt(&a->u.a256, len, dst, src); break;
  }
}

// These four adapters cast the untyped context back, so each must be paired with a context of its
// own type. DES uses one schedule both ways; the function alone sets the direction.
void des_enc(const void *c, size_t n, uint8_t *d, const uint8_t *s) { nettle_des_encrypt(static_cast<const des_ctx *>(c), n, d, s); }
void des_dec(const void *c, size_t n, uint8_t *d, const uint8_t *s) { nettle_des_decrypt(static_cast<const des_ctx *>(c), n, d, s); }
void des3_enc(const void *c, size_t n, uint8_t *d, const uint8_t *s) { nettle_des3_encrypt(static_cast<const des3_ctx *>(c), n, d, s); }
void des3_dec(const void *c, size_t n, uint8_t *d, const uint8_t *s) { nettle_des3_decrypt(static_cast<const des3_ctx *>(c), n, d, s); }

}  // namespace

void nettle_aes_ecb(bool encrypt, const uint8_t *key, size_t key_len,
             const uint8_t *in, size_t len, uint8_t *out) {
  const Aes a(encrypt, key, key_len);
  aes_crypt(&a, len, out, in);
}

void nettle_aes_cbc(bool encrypt, const uint8_t *key, size_t key_len, uint8_t *iv,
             const uint8_t *in, size_t len, uint8_t *out) {
  // With no blocks there is no last ciphertext block to store, so iv stays as it was.
  if (len == 0) return;
  if (encrypt) {
    const Aes a(true, key, key_len);
    // For len 48, iv ends up holding bytes 32-47 of out, ready to continue the chain in a further
    // call.
    cbc_encrypt(&a, aes_crypt, 16, iv, len, out, in);
  } else {
    const Aes a(false, key, key_len);
    // Here the ciphertext is the input, so for len 48 iv takes bytes 32-47 of in.
    cbc_decrypt(&a, aes_crypt, 16, iv, len, out, in);
  }
}

// Nettle's DES key setup ignores the parity bits and reports weak keys in
// its result, which the cross-checks do not need.
void nettle_des_ecb(bool encrypt, const uint8_t *key, const uint8_t *in, size_t len,
             uint8_t *out) {
  des_ctx c;
  (void)nettle_des_set_key(&c, key);
  (encrypt ? des_enc : des_dec)(&c, len, out, in);
}

void nettle_des_cbc(bool encrypt, const uint8_t *key, uint8_t *iv, const uint8_t *in,
             size_t len, uint8_t *out) {
  if (len == 0) return;
  des_ctx c;
  (void)nettle_des_set_key(&c, key);
  if (encrypt) {
    cbc_encrypt(&c, des_enc, 8, iv, len, out, in);
  } else {
    cbc_decrypt(&c, des_dec, 8, iv, len, out, in);
  }
}

void nettle_des3_ecb(bool encrypt, const uint8_t *key, const uint8_t *in, size_t len,
              uint8_t *out) {
  des3_ctx c;
  (void)nettle_des3_set_key(&c, key);
  (encrypt ? des3_enc : des3_dec)(&c, len, out, in);
}

void nettle_des3_cbc(bool encrypt, const uint8_t *key, uint8_t *iv,
              const uint8_t *in, size_t len, uint8_t *out) {
  if (len == 0) return;
  // Holds three DES schedules, one for each 8 bytes of the 24-byte key.
  des3_ctx c;
  (void)nettle_des3_set_key(&c, key);
  if (encrypt) {
    cbc_encrypt(&c, des3_enc, 8, iv, len, out, in);
  } else {
    cbc_decrypt(&c, des3_dec, 8, iv, len, out, in);
  }
}

}  // namespace zyntest
