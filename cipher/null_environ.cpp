// SPDX-License-Identifier: MIT
// The null cipher's descriptor: a block size of 1 and an identity
// transform, so that the streaming interface can run without encryption.
#include <string.h>

#include <zyncipher/cipher.h>

namespace zyncipher {
namespace {

// Wipes the cipher-specific area; the null cipher keeps no key or IV.
int NULL_Init(CIPHER_Context *ctx, const uint8_t *, const uint8_t *, int) {
  memset(&ctx->algorithm_state, 0, sizeof ctx->algorithm_state);
  return 1;
}

// Copies, or leaves the data where it is when out == in.
int NULL_Process(CIPHER_Context *, uint8_t *out, const uint8_t *in, int len) {
  if (out != in) memcpy(out, in, static_cast<size_t>(len));
  return 1;
}

constexpr CIPHER_Environ kNullEnviron = {
    1, 0, 0, 0, NULL_Init, NULL_Process, nullptr};

}  // namespace
}  // namespace zyncipher

// see cipher.h
extern "C" const CIPHER_Environ *NULL_Environ(void) {
  return &zyncipher::kNullEnviron;
}
