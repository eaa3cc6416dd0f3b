// Internal declarations of the streaming front end: the block feeder that
// CIPHER_Update and CIPHER_Final share, and the null cipher's operations.
#ifndef ZYNCIPHER_CIPHER_INTERNAL_HPP
#define ZYNCIPHER_CIPHER_INTERNAL_HPP

#include <zyncipher/cipher.h>

namespace zyncipher {

// Cuts inl bytes into whole blocks for the descriptor's process operation:
// first tops up and hands over a buffered block, then passes every further
// whole block in one call, then keeps the tail in partial_block.  With
// inl == 0 and a full partial_block it transforms that block.  *outl counts
// the bytes of the calls that succeeded.  Returns 1, or 0 when process
// fails (buffered is then stale).
int CIPHER_FeedBlocks(CIPHER_Context *ctx, uint8_t *out, int *outl,
                      const uint8_t *in, int inl);

// Null cipher: wipes algorithm_state / copies unless out == in.
int NULL_Init(CIPHER_Context *ctx, const uint8_t *key, const uint8_t *iv,
              int direction);
int NULL_Process(CIPHER_Context *ctx, uint8_t *out, const uint8_t *in,
                 int len);

}  // namespace zyncipher

#endif
