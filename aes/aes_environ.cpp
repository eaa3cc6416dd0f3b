// SPDX-License-Identifier: MIT
// The AES descriptors of the front end over the Rijndael interface:
// AES-128/192/256 in CBC mode, AES-128 in ECB mode, and AES-128/192/256 in
// chained CBC mode.  A context's algorithm_state holds key_state followed
// by cipher_state.  The CBC descriptors restart the chain from
// cipher_state.iv at every process call (their ciphertext format depends
// on how the front end groups blocks into calls); the chained ones carry
// it in working_iv from call to call, as the DES descriptors do, which
// makes their output CBC (SP 800-38A) over the whole padded message.
#include <string.h>

#include <zyncipher/cipher.h>

#include "aes/aes_block.hpp"
#include "aes/rijndael_modes.hpp"
#include "cipher/bytes.hpp"

namespace zyncipher {
namespace aes {
namespace {

// The cipher instance as rijndael_cipherInit(cipher, mode, working_iv)
// sets it, without the call: a restart with neither key nor IV is little
// more than this and the IV copy.  cipher_state.iv lies at an odd offset,
// where a core without unaligned access stores its bytes one at a time
// from the aligned working_iv's words (out of line there: the init and
// the chained operation share it).
ZYN_SMALL_OUTLINE void set_cipher_state(CIPHER_Context *ctx, int mode) {
  rijndael_cipherState &cipher = ctx->algorithm_state.aes.cipher_state;
  cipher.mode = static_cast<uint8_t>(mode);
#if ZYN_STRICT_ALIGNMENT
#pragma GCC unroll 1
  for (int j = 0; j < 16; j += 4) {
    uint32_t w;
    memcpy(&w, __builtin_assume_aligned(ctx->working_iv + j, 4), sizeof w);
    store32_le(cipher.iv + j, host_to_column(w));
  }
#else
  memcpy(cipher.iv, ctx->working_iv, sizeof cipher.iv);
#endif
}

int init(CIPHER_Context *ctx, const uint8_t *key, const uint8_t *iv,
         int direction, int mode) {
  if (key != nullptr) {
    const bool decrypt =
        direction == 0 || (direction == -1 && ctx->encrypt == 0);
    rijndael_makeKey(&ctx->algorithm_state.aes.key_state,
                     decrypt ? RIJNDAEL_KEY_DECRYPT : RIJNDAEL_KEY_ENCRYPT,
                     ctx->environ->key_len * 8, key);
  }
  restart_iv(ctx, iv);
  set_cipher_state(ctx, mode);
  return 1;
}

// The initialise operations of the CBC and ECB descriptors.
int AES_InitCBC(CIPHER_Context *ctx, const uint8_t *key, const uint8_t *iv,
                int direction) {
  return init(ctx, key, iv, direction, RIJNDAEL_MODE_CBC);
}

int AES_InitECB(CIPHER_Context *ctx, const uint8_t *key, const uint8_t *iv,
                int direction) {
  return init(ctx, key, iv, direction, RIJNDAEL_MODE_ECB);
}

// The block operation of the CBC and ECB descriptors.  len counts bytes (a
// positive multiple of 16), so no bit count can overflow; a refused block
// operation (key prepared for the other direction) reports failure, as
// nothing was written.  Out of line: the chained operation calls it rather
// than holding a copy.
ZYN_AES_OUTLINE int AES_Process(CIPHER_Context *ctx, uint8_t *out,
                                const uint8_t *in, int len) {
  const rijndael_keyState *key = &ctx->algorithm_state.aes.key_state;
  const rijndael_cipherState *cipher = &ctx->algorithm_state.aes.cipher_state;
  const size_t blocks = len > 0 ? static_cast<size_t>(len) / 16 : 0;
  const int st = ctx->encrypt != 0
                     ? encrypt_blocks(cipher, key, in, len > 0, blocks, out)
                     : decrypt_blocks(cipher, key, in, len > 0, blocks, out);
  return st < 0 ? 0 : 1;
}

// The block operation of the chained descriptors: CBC from working_iv
// (through cipher_state, which then holds the chaining value this call
// started from), leaving the last ciphertext block in working_iv.  When
// decrypting, that block is input, which an in-place call overwrites: it
// is saved first.  A refused call leaves working_iv as it was, and so does
// a length without a whole block (which the front end never passes).
int AES_ProcessChained(CIPHER_Context *ctx, uint8_t *out, const uint8_t *in,
                       int len) {
  const bool chain = len >= 16;
  const size_t at = chain ? static_cast<size_t>(len / 16 - 1) * 16 : 0;
  uint8_t last[16];
  if (chain && ctx->encrypt == 0) memcpy(last, in + at, 16);
  set_cipher_state(ctx, RIJNDAEL_MODE_CBC);
  if (!AES_Process(ctx, out, in, len)) return 0;
  if (chain) memcpy(ctx->working_iv, ctx->encrypt != 0 ? out + at : last, 16);
  return 1;
}

constexpr CIPHER_Environ kAes128 = {16,          16,          16,     0,
                                    AES_InitCBC, AES_Process, nullptr};
constexpr CIPHER_Environ kAes128Ecb = {16,          16,          16,     0,
                                       AES_InitECB, AES_Process, nullptr};
constexpr CIPHER_Environ kAes192 = {16,          24,          16,     0,
                                    AES_InitCBC, AES_Process, nullptr};
constexpr CIPHER_Environ kAes256 = {16,          32,          16,     0,
                                    AES_InitCBC, AES_Process, nullptr};

constexpr CIPHER_Environ kAes128Chained = {
    16, 16, 16, 0, AES_InitCBC, AES_ProcessChained, nullptr};
constexpr CIPHER_Environ kAes192Chained = {
    16, 24, 16, 0, AES_InitCBC, AES_ProcessChained, nullptr};
constexpr CIPHER_Environ kAes256Chained = {
    16, 32, 16, 0, AES_InitCBC, AES_ProcessChained, nullptr};

}  // namespace
}  // namespace aes
}  // namespace zyncipher

// see cipher.h
extern "C" const CIPHER_Environ *AES128_Environ(void) {
  return &zyncipher::aes::kAes128;
}
// see cipher.h
extern "C" const CIPHER_Environ *AES128_ECB_Environ(void) {
  return &zyncipher::aes::kAes128Ecb;
}
// see cipher.h
extern "C" const CIPHER_Environ *AES192_Environ(void) {
  return &zyncipher::aes::kAes192;
}
// see cipher.h
extern "C" const CIPHER_Environ *AES256_Environ(void) {
  return &zyncipher::aes::kAes256;
}
// see cipher.h
extern "C" const CIPHER_Environ *AES128_CHAINED_Environ(void) {
  return &zyncipher::aes::kAes128Chained;
}
// see cipher.h
extern "C" const CIPHER_Environ *AES192_CHAINED_Environ(void) {
  return &zyncipher::aes::kAes192Chained;
}
// see cipher.h
extern "C" const CIPHER_Environ *AES256_CHAINED_Environ(void) {
  return &zyncipher::aes::kAes256Chained;
}
