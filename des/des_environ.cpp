// SPDX-License-Identifier: MIT
// The DES-CBC and triple-DES-CBC descriptors of the streaming front end.
// The chaining value lives in the context's working_iv, so the ciphertext
// is plain CBC over the whole padded message, however it is grouped.
#include <string.h>

#include <zyncipher/cipher.h>
#include <zyncipher/des.h>

#include "cipher/bytes.hpp"

namespace zyncipher {
namespace {

// Initialise operations: the key schedules (neither parity nor weak keys
// are checked) and the chain, restarted from initial_iv after a new IV if
// given; the direction is not used.
int DES_Init(CIPHER_Context *ctx, const uint8_t *key, const uint8_t *iv, int) {
  if (key != nullptr) {
    des_set_key_unchecked(key, ctx->algorithm_state.schedules[0]);
  }
  restart_iv(ctx, iv);
  return 1;
}

int DES3_Init(CIPHER_Context *ctx, const uint8_t *key, const uint8_t *iv, int) {
  if (key != nullptr) {
    for (int i = 0; i < 3; ++i) {
      des_set_key_unchecked(key + 8 * i, ctx->algorithm_state.schedules[i]);
    }
  }
  restart_iv(ctx, iv);
  return 1;
}

// Block operations: CBC from working_iv, which they leave at the last
// ciphertext block.
int DES_Process(CIPHER_Context *ctx, uint8_t *out, const uint8_t *in, int len) {
  des_ncbc_encrypt(in, out, len, ctx->algorithm_state.schedules[0],
                   ctx->working_iv, ctx->encrypt);
  return 1;
}

int DES3_Process(CIPHER_Context *ctx, uint8_t *out, const uint8_t *in,
                 int len) {
  const auto &ks = ctx->algorithm_state.schedules;
  des_ede3_cbc_encrypt(in, out, len, ks[0], ks[1], ks[2], ctx->working_iv,
                       ctx->encrypt);
  return 1;
}

constexpr CIPHER_Environ kDesEnviron = {8,        8,           8,      0,
                                        DES_Init, DES_Process, nullptr};
constexpr CIPHER_Environ kDes3Environ = {8,         24,           8,      0,
                                         DES3_Init, DES3_Process, nullptr};

}  // namespace
}  // namespace zyncipher

// see cipher.h
extern "C" const CIPHER_Environ *DES_Environ(void) {
  return &zyncipher::kDesEnviron;
}

// see cipher.h
extern "C" const CIPHER_Environ *DES3_Environ(void) {
  return &zyncipher::kDes3Environ;
}
