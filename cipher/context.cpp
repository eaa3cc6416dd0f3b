// SPDX-License-Identifier: MIT
// Cipher contexts: binding a descriptor (CIPHER_Init), wiping
// (CIPHER_Cleanup), and the record layout that callers allocate.
#include <stddef.h>
#include <string.h>

#include <zyncipher/cipher.h>

// The records are ABI: callers allocate them.  These offsets hold for every
// ILP32 target (32-bit ARM EABI, MIPS o32); the pointer-free records have
// the same layout everywhere.
static_assert(sizeof(rijndael_keyState) == 320);
static_assert(offsetof(rijndael_keyState, keyBits) == 4);
static_assert(offsetof(rijndael_keyState, keyBytes) == 8);
static_assert(offsetof(rijndael_keyState, rounds) == 76);
static_assert(offsetof(rijndael_keyState, roundKeys) == 80);
static_assert(sizeof(rijndael_roundKeys) == 240);
static_assert(sizeof(rijndael_cipherState) == 17);
static_assert(offsetof(rijndael_cipherState, iv) == 1);
static_assert(sizeof(des_block) == 8);
static_assert(sizeof(des_schedule) == 192);
static_assert(sizeof(CIPHER_AlgorithmState) == 3 * sizeof(des_schedule));
static_assert(offsetof(CIPHER_AlgorithmState, aes.cipher_state) ==
              sizeof(rijndael_keyState));
#if UINTPTR_MAX == 0xffffffffu
static_assert(sizeof(CIPHER_Environ) == 28);
static_assert(offsetof(CIPHER_Environ, init) == 16);
static_assert(offsetof(CIPHER_Environ, cleanup) == 24);
static_assert(offsetof(CIPHER_Context, environ) == 0);
static_assert(offsetof(CIPHER_Context, encrypt) == 4);
static_assert(offsetof(CIPHER_Context, buffered) == 8);
static_assert(offsetof(CIPHER_Context, initial_iv) == 12);
static_assert(offsetof(CIPHER_Context, working_iv) == 28);
static_assert(offsetof(CIPHER_Context, partial_block) == 44);
static_assert(offsetof(CIPHER_Context, reserved) == 60);
static_assert(offsetof(CIPHER_Context, key_len) == 68);
static_assert(offsetof(CIPHER_Context, iv_len) == 72);
static_assert(offsetof(CIPHER_Context, block_size_min4) == 76);
static_assert(offsetof(CIPHER_Context, algorithm_state) == 80);
static_assert(sizeof(CIPHER_Context) == 656);
#endif

// see cipher.h
extern "C" int CIPHER_Init(CIPHER_Context *ctx, const CIPHER_Environ *environ,
                           const uint8_t *key, const uint8_t *iv,
                           int direction) {
  const int dir = (direction == 0 || direction == -1) ? direction : 1;
  const CIPHER_Environ *env = environ;
  if (env != nullptr) {
    ctx->environ = env;
    ctx->key_len = env->key_len;
    ctx->block_size_min4 = env->block_size <= 3 ? 4 : env->block_size;
    ctx->iv_len = env->iv_len;
  } else {
    env = ctx->environ;
    if (env == nullptr) return 0;
  }
  // init runs before encrypt changes: with -1 it sees the kept direction.
  if (!env->init(ctx, key, iv, dir)) return 0;
  if (dir != -1) ctx->encrypt = dir;
  ctx->buffered = 0;
  return 1;
}

// see cipher.h
extern "C" int CIPHER_Cleanup(CIPHER_Context *ctx) {
  const CIPHER_Environ *env = ctx->environ;
  if (env != nullptr && env->cleanup != nullptr && !env->cleanup(ctx)) {
    return 0;
  }
  memset(ctx, 0, sizeof *ctx);
  return 1;
}

// see cipher.h
extern "C" int CIPHER_keylen(const CIPHER_Environ *environ) {
  return environ->key_len;
}
