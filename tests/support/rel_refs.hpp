// Reliability support: the library's seven descriptors, and reference
// block operations for them built on the public Rijndael and DES
// interfaces, for the front-end model of rel_stream_model.hpp.
//
// The AES references restart CBC at every call, as the AES descriptors do
// (each block operation is one rijndael_blockEncrypt call); the DES
// references carry the chain in their IV from call to call.
#ifndef ZYNCIPHER_TESTS_REL_REFS_HPP
#define ZYNCIPHER_TESTS_REL_REFS_HPP

#include <zyncipher/cipher.h>

#include <cstring>
#include <memory>

#include "tests/support/rel_stream_model.hpp"

namespace zynrel {

enum class Kind { aes_cbc, aes_ecb, des, des3, null };

struct Cipher {
  const char *name;
  const CIPHER_Environ *(*environ)();
  Kind kind;
};

inline const Cipher kCiphers[] = {
    {"AES128_Environ", AES128_Environ, Kind::aes_cbc},
    {"AES128_ECB_Environ", AES128_ECB_Environ, Kind::aes_ecb},
    {"AES192_Environ", AES192_Environ, Kind::aes_cbc},
    {"AES256_Environ", AES256_Environ, Kind::aes_cbc},
    {"DES_Environ", DES_Environ, Kind::des},
    {"DES3_Environ", DES3_Environ, Kind::des3},
    {"NULL_Environ", NULL_Environ, Kind::null},
};
constexpr int kCipherCount = sizeof kCiphers / sizeof kCiphers[0];

// True when the ciphertext does not depend on how the front end groups
// blocks into calls: chained DES, ECB and the null cipher.
inline bool grouping_free(Kind k) { return k != Kind::aes_cbc; }

class AesRef : public Transform {
 public:
  AesRef(bool encrypt, int mode, const uint8_t *key, int key_bytes,
         const uint8_t *iv)
      : enc_(encrypt) {
    std::memset(&key_, 0, sizeof key_);
    std::memset(&cipher_, 0, sizeof cipher_);
    rijndael_makeKey(&key_, encrypt ? RIJNDAEL_KEY_ENCRYPT : RIJNDAEL_KEY_DECRYPT,
                     key_bytes * 8, key);
    rijndael_cipherInit(&cipher_, mode, iv);
  }
  void apply(uint8_t *out, const uint8_t *in, int len) override {
    if (enc_) {
      rijndael_blockEncrypt(&cipher_, &key_, in, len * 8, out);
    } else {
      rijndael_blockDecrypt(&cipher_, &key_, in, len * 8, out);
    }
  }

 private:
  bool enc_;
  rijndael_keyState key_;
  rijndael_cipherState cipher_;
};

class DesRef : public Transform {
 public:
  DesRef(bool encrypt, const uint8_t *key, int keys, const uint8_t *iv)
      : enc_(encrypt), keys_(keys) {
    for (int i = 0; i < 3; ++i) {
      des_set_key_unchecked(key + 8 * (i < keys ? i : 0), ks_[i]);
    }
    std::memcpy(iv_, iv, 8);
  }
  void apply(uint8_t *out, const uint8_t *in, int len) override {
    if (keys_ == 1) {
      des_ncbc_encrypt(in, out, len, ks_[0], iv_, enc_ ? 1 : 0);
    } else {
      des_ede3_cbc_encrypt(in, out, len, ks_[0], ks_[1], ks_[2], iv_,
                           enc_ ? 1 : 0);
    }
  }

 private:
  bool enc_;
  int keys_;
  des_schedule ks_[3];
  des_block iv_;
};

// The reference block operation of a descriptor for one message; key and
// iv hold at least 32 and 16 bytes.
inline std::unique_ptr<Transform> make_ref(const Cipher &c, bool encrypt,
                                           const uint8_t *key,
                                           const uint8_t *iv) {
  const int key_bytes = c.environ()->key_len;
  switch (c.kind) {
    case Kind::aes_cbc:
      return std::make_unique<AesRef>(encrypt, RIJNDAEL_MODE_CBC, key,
                                      key_bytes, iv);
    case Kind::aes_ecb:
      return std::make_unique<AesRef>(encrypt, RIJNDAEL_MODE_ECB, key,
                                      key_bytes, iv);
    case Kind::des:
      return std::make_unique<DesRef>(encrypt, key, 1, iv);
    case Kind::des3:
      return std::make_unique<DesRef>(encrypt, key, 3, iv);
    case Kind::null:
      break;
  }
  return std::make_unique<CopyTransform>();
}

}  // namespace zynrel

#endif
