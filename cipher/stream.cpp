// Streaming: block buffering (CIPHER_FeedBlocks, CIPHER_Update), the
// held-back last block on decryption, and block padding (CIPHER_Final).
//
// The grouping of bytes into process calls is part of the ciphertext
// format: descriptors that restart their chain at every call (AES CBC)
// produce ciphertext that depends on it.  A run of whole blocks always
// goes to process in one call, straight from the caller's buffers.
#include <string.h>

#include "cipher/cipher_internal.hpp"

namespace zyncipher {
namespace {

// inl mod bs without a division for the power-of-two block sizes of the
// library's descriptors (ARMv5 has no divide instruction).
int tail_length(int inl, int bs) {
  return (bs & (bs - 1)) == 0 ? (inl & (bs - 1)) : inl % bs;
}

// Decrypting side of CIPHER_Update: whenever the data received so far ends
// on a block boundary, its last block waits in partial_block, so that
// CIPHER_Final can check the padding.  Precondition: inl > 0, bs > 1.
int feed_holding_last_block(CIPHER_Context *ctx, uint8_t *out, int *outl,
                            const uint8_t *in, int inl, int bs) {
  if (tail_length(tail_length(inl, bs) + ctx->buffered, bs) != 0) {
    return CIPHER_FeedBlocks(ctx, out, outl, in, inl);
  }
  if (inl < bs) {
    // The new bytes exactly complete the buffered block: hold it.
    memcpy(ctx->partial_block + ctx->buffered, in, static_cast<size_t>(inl));
    ctx->buffered = bs;
    return 1;
  }
  // Everything but the last block goes through; with inl == bs and a held
  // block this transforms the held block.
  if (!CIPHER_FeedBlocks(ctx, out, outl, in, inl - bs)) return 0;
  memcpy(ctx->partial_block, in + (inl - bs), static_cast<size_t>(bs));
  ctx->buffered = bs;
  return 1;
}

}  // namespace

// see cipher_internal.hpp
int CIPHER_FeedBlocks(CIPHER_Context *ctx, uint8_t *out, int *outl,
                      const uint8_t *in, int inl) {
  const CIPHER_Environ *env = ctx->environ;
  const int bs = env->block_size;
  *outl = 0;
  if (inl == 0 && ctx->buffered != bs) return 1;

  int count = 0;
  const int have = ctx->buffered;
  if (have > 0) {
    if (inl < bs - have) {
      memcpy(ctx->partial_block + have, in, static_cast<size_t>(inl));
      ctx->buffered = have + inl;
      return 1;
    }
    const int take = bs - have;  // 0 when the block is already full
    if (take > 0) {
      memcpy(ctx->partial_block + have, in, static_cast<size_t>(take));
    }
    if (!env->process(ctx, out, ctx->partial_block, bs)) return 0;
    count = bs;
    *outl = count;
    out += bs;
    in += take;
    inl -= take;
  }

  const int rem = tail_length(inl, bs);
  const int run = inl - rem;
  if (run > 0) {
    if (!env->process(ctx, out, in, run)) return 0;
    count += run;
    *outl = count;
  }
  if (rem > 0) memcpy(ctx->partial_block, in + run, static_cast<size_t>(rem));
  ctx->buffered = rem;
  return 1;
}

}  // namespace zyncipher

using zyncipher::CIPHER_FeedBlocks;

// see cipher.h
extern "C" int CIPHER_Update(CIPHER_Context *ctx, uint8_t *out, int *outl,
                             const uint8_t *in, int inl) {
  *outl = 0;
  const CIPHER_Environ *env = ctx->environ;
  if (env == nullptr) return 0;  // unbound: zeroed or wiped context
  if (ctx->encrypt != 0) return CIPHER_FeedBlocks(ctx, out, outl, in, inl);
  if (inl == 0) return 1;  // a held-back block stays held
  const int bs = env->block_size;
  if (bs <= 1) return CIPHER_FeedBlocks(ctx, out, outl, in, inl);
  return zyncipher::feed_holding_last_block(ctx, out, outl, in, inl, bs);
}

// see cipher.h
extern "C" int CIPHER_Final(CIPHER_Context *ctx, uint8_t *out, int *outl) {
  const CIPHER_Environ *env = ctx->environ;
  if (env == nullptr) {  // unbound: zeroed or wiped context
    *outl = 0;
    return 0;
  }
  const int bs = env->block_size;
  uint8_t *block = ctx->partial_block;

  if (ctx->encrypt != 0) {
    if (bs <= 1) {
      *outl = 0;
      return 1;
    }
    // n = bs - buffered lies in 1..bs: a full block of padding when the
    // message ends on a block boundary.
    const int n = bs - ctx->buffered;
    memset(block + ctx->buffered, n, static_cast<size_t>(n));
    if (!env->process(ctx, out, block, bs)) return 0;  // count not written
    *outl = bs;
    return 1;
  }

  *outl = 0;
  if (bs <= 1) return 1;
  if (ctx->buffered != bs) return 0;  // no data, or not whole blocks
  int transformed;
  if (!CIPHER_FeedBlocks(ctx, block, &transformed, block, 0)) return 0;
  // Padding is n bytes of value n with 1 <= n <= bs; a last byte of 0 is
  // not padding that encryption produces.
  const int n = block[bs - 1];
  if (n == 0 || n > bs) return 0;
  for (int i = bs - n; i < bs - 1; ++i) {
    if (block[i] != n) return 0;
  }
  memcpy(out, block, static_cast<size_t>(bs - n));
  *outl = bs - n;
  return 1;
}
