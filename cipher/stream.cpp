// SPDX-License-Identifier: MIT
// Streaming: block buffering (CIPHER_FeedBlocks, CIPHER_Update), the
// held-back last block on decryption, and block padding (CIPHER_Final).
//
// The grouping of bytes into process calls is part of the ciphertext
// format: descriptors that restart their chain at every call (AES CBC)
// produce ciphertext that depends on it.  A run of whole blocks always
// goes to process in one call, straight from the caller's buffers.
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <zyncipher/cipher.h>

#include "cipher/bytes.hpp"
#include "cipher/padding.hpp"

namespace zyncipher {
namespace {

// a mod b for a >= 0, b >= 1.  The library's block sizes are powers of two
// and take a mask.  Other sizes divide bit by bit: 32-bit ARM before ARMv7
// has no divide instruction, and libgcc's helper reports a zero divisor
// through raise(), a C library import this library does not take.
int tail_length(int a, int b) {
  if ((b & (b - 1)) == 0) return a & (b - 1);
#if defined(__arm__) && !defined(__ARM_ARCH_EXT_IDIV__)
  const uint32_t d = static_cast<uint32_t>(b);
  uint32_t r = 0;
  for (int bit = 31; bit >= 0; --bit) {
    r = r << 1 | (static_cast<uint32_t>(a) >> bit & 1u);
    if (r >= d) r -= d;
  }
  return static_cast<int>(r);
#else
  return a % b;
#endif
}

// Cuts inl bytes into whole blocks for the descriptor's process operation:
// first tops up and hands over a buffered block, then passes every further
// whole block in one call, then keeps the tail in partial_block.  With
// inl == 0 and a full partial_block it transforms that block.  *outl counts
// the bytes of the calls that succeeded.  Returns 1, or 0 when process
// fails (buffered is then stale).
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

// Decrypting side of CIPHER_Update: whenever the data received so far ends
// on a block boundary, its last block waits in partial_block, so that
// CIPHER_Final can check the padding.  Precondition: inl > 0, bs > 1.
int feed_holding_last_block(CIPHER_Context *ctx, uint8_t *out, int *outl,
                            const uint8_t *in, int inl, int bs) {
  const int have = ctx->buffered;
  if (tail_length(tail_length(inl, bs) + have, bs) != 0) {
    return CIPHER_FeedBlocks(ctx, out, outl, in, inl);
  }
  if (inl < bs) {
    // The new bytes exactly complete the buffered block: hold it.
    memcpy(ctx->partial_block + have, in, static_cast<size_t>(inl));
    ctx->buffered = bs;
    return 1;
  }
  // Everything but the last block goes through; with inl == bs and a held
  // block this transforms the held block.  Nothing buffered (a message in
  // one update): the run goes straight to process.
  const int run = inl - bs;
  if (have == 0) {
    *outl = 0;
    if (run > 0) {
      if (!ctx->environ->process(ctx, out, in, run)) return 0;
      *outl = run;
    }
  } else if (!CIPHER_FeedBlocks(ctx, out, outl, in, run)) {
    return 0;
  }
  copy_small(ctx->partial_block, in + run, static_cast<size_t>(bs));
  ctx->buffered = bs;
  return 1;
}

}  // namespace
}  // namespace zyncipher

// see cipher.h
extern "C" int CIPHER_Update(CIPHER_Context *ctx, uint8_t *out, int *outl,
                             const uint8_t *in, int inl) {
  *outl = 0;
  const CIPHER_Environ *env = ctx->environ;
  if (env == nullptr) return 0;  // unbound: zeroed or wiped context
  // Refuse, before touching anything, a negative count, and an update for
  // which buffered + inl, the most it may write, is no longer an int.
  if (inl < 0 || inl > INT_MAX - ctx->buffered) return 0;
  const int bs = env->block_size;
  if (ctx->encrypt != 0) {
#if ZYN_FRONT_END_SHORTCUTS
    // Nothing buffered and whole blocks of a power-of-two size (a message
    // in one update): the run goes straight to process, as
    // CIPHER_FeedBlocks would pass it.
    if (ctx->buffered == 0 && inl > 0 && (bs & (bs - 1)) == 0 &&
        (inl & (bs - 1)) == 0) {
      if (!env->process(ctx, out, in, inl)) return 0;
      *outl = inl;
      return 1;
    }
#endif
    return zyncipher::CIPHER_FeedBlocks(ctx, out, outl, in, inl);
  }
  if (inl == 0) return 1;  // a held-back block stays held
  if (bs <= 1) return zyncipher::CIPHER_FeedBlocks(ctx, out, outl, in, inl);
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
    zyncipher::fill_small(block + ctx->buffered, n, static_cast<size_t>(n));
    if (!env->process(ctx, out, block, bs)) return 0;  // count not written
    *outl = bs;
    return 1;
  }

  *outl = 0;
  if (bs <= 1) return 1;
  if (ctx->buffered != bs) return 0;  // no data, or not whole blocks
  // The held block, decrypted in place; the buffer is empty afterwards.
  if (!env->process(ctx, block, block, bs)) return 0;
  ctx->buffered = 0;
  const int n = bs == 16 || bs == 8 ? zyncipher::padding_length_words(block, bs)
                                     : zyncipher::padding_length(block, bs);
  if (n == 0) return 0;
  if (n != bs) memcpy(out, block, static_cast<size_t>(bs - n));
  *outl = bs - n;
  return 1;
}
