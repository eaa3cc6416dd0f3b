// SPDX-License-Identifier: MIT
// Test kit: the library's descriptors, the one list of them that the
// tests and the fuzz targets use, and for each a reference block operation
// built on the public Rijndael and DES interfaces, for the front-end model
// of frontend_model.hpp.
//
// The AES CBC references restart CBC at every call, as the AES CBC
// descriptors do (each block operation is one rijndael_blockEncrypt call);
// the chained AES references continue the chain through
// rijndael_cipherInit with the last ciphertext block, and the DES
// references carry it in their IV, from call to call.
#ifndef ZYNCIPHER_TESTS_SUPPORT_DESCRIPTORS_HPP
#define ZYNCIPHER_TESTS_SUPPORT_DESCRIPTORS_HPP

#include <zyncipher/cipher.h>

#include <cstring>
#include <memory>

#include "tests/support/frontend_model.hpp"

namespace zyntest {

enum class Kind { aes_cbc, aes_ecb, aes_chained, des, des3, null };

struct Descriptor {
  const char *name;  // the function that returns it
  const CIPHER_Environ *(*environ)();
  Kind kind;
  const char *tool;  // the cipher's name for the zyncipher command
  // The record as documented: block, key and IV sizes in bytes.
  int block_size, key_len, iv_len;
};

inline const Descriptor kDescriptors[] = {
    {"AES128_Environ", AES128_Environ, Kind::aes_cbc, "aes-128-cbc", 16, 16, 16},
    {"AES128_ECB_Environ", AES128_ECB_Environ, Kind::aes_ecb, "aes-128-ecb", 16, 16, 16},
    {"AES192_Environ", AES192_Environ, Kind::aes_cbc, "aes-192-cbc", 16, 24, 16},
    {"AES256_Environ", AES256_Environ, Kind::aes_cbc, "aes-256-cbc", 16, 32, 16},
    {"DES_Environ", DES_Environ, Kind::des, "des-cbc", 8, 8, 8},
    {"DES3_Environ", DES3_Environ, Kind::des3, "des-ede3-cbc", 8, 24, 8},
    {"NULL_Environ", NULL_Environ, Kind::null, "null", 1, 0, 0},
    {"AES128_CHAINED_Environ", AES128_CHAINED_Environ, Kind::aes_chained,
     "aes-128-cbc-standard", 16, 16, 16},
    {"AES192_CHAINED_Environ", AES192_CHAINED_Environ, Kind::aes_chained,
     "aes-192-cbc-standard", 16, 24, 16},
    {"AES256_CHAINED_Environ", AES256_CHAINED_Environ, Kind::aes_chained,
     "aes-256-cbc-standard", 16, 32, 16},
};
constexpr int kDescriptorCount = sizeof kDescriptors / sizeof kDescriptors[0];

// True when the ciphertext does not depend on how the front end groups
// blocks into calls: chained AES and DES, ECB and the null cipher.
inline bool grouping_free(Kind k) { return k != Kind::aes_cbc; }

// chained: each call continues the chain of the one before (CBC only).
class AesRef : public Transform {
 public:
  AesRef(bool encrypt, int mode, const uint8_t *key, int key_bytes,
         const uint8_t *iv, bool chained = false)
      : enc_(encrypt), chained_(chained) {
    std::memset(&key_, 0, sizeof key_);
    std::memset(&cipher_, 0, sizeof cipher_);
    rijndael_makeKey(&key_, encrypt ? RIJNDAEL_KEY_ENCRYPT : RIJNDAEL_KEY_DECRYPT,
                     key_bytes * 8, key);
    rijndael_cipherInit(&cipher_, mode, iv);
  }
  void apply(uint8_t *out, const uint8_t *in, int len) override {
    const bool chain = chained_ && len >= 16;
    uint8_t last[16];  // the last ciphertext block
    if (chain && !enc_) std::memcpy(last, in + len - 16, 16);
    if (enc_) {
      rijndael_blockEncrypt(&cipher_, &key_, in, len * 8, out);
    } else {
      rijndael_blockDecrypt(&cipher_, &key_, in, len * 8, out);
    }
    if (chain && enc_) std::memcpy(last, out + len - 16, 16);
    if (chain) rijndael_cipherInit(&cipher_, RIJNDAEL_MODE_CBC, last);
  }

 private:
  bool enc_, chained_;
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
inline std::unique_ptr<Transform> make_ref(const Descriptor &c, bool encrypt,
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
    case Kind::aes_chained:
      return std::make_unique<AesRef>(encrypt, RIJNDAEL_MODE_CBC, key,
                                      key_bytes, iv, true);
    case Kind::des:
      return std::make_unique<DesRef>(encrypt, key, 1, iv);
    case Kind::des3:
      return std::make_unique<DesRef>(encrypt, key, 3, iv);
    case Kind::null:
      break;
  }
  return std::make_unique<CopyTransform>();
}

}  // namespace zyntest

#endif
