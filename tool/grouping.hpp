// SPDX-License-Identifier: MIT
// Where the streaming front end (cipher.h) starts its block-operation
// calls, for a message passed in updates of one size.  AES CBC restarts its
// chain at every call, so these starts fix its ciphertext; the tool
// recomputes them from byte counts alone, in 64-bit integers, so that it
// can reproduce them for messages of any length without holding them.
#ifndef ZYNCIPHER_TOOL_GROUPING_HPP
#define ZYNCIPHER_TOOL_GROUPING_HPP

#include <cstdint>

namespace tool {

// The first blocks (16 bytes each) of the calls that CIPHER_Update makes
// for a message of unbounded length passed in updates of `update` bytes
// (0: a single update that holds all of it), encrypting or decrypting.
// For a message that ends, the starts before its last block are the same;
// CIPHER_Final then makes one call of its own for the last block (the
// padding block when encrypting, the held-back block when decrypting).
class CallStarts {
 public:
  CallStarts(uint64_t update, bool decrypting)
      : update_(update), decrypting_(decrypting) {}

  // The first call start at block b or later (UINT64_MAX: none).  b must
  // not decrease from one call to the next.
  uint64_t at_or_after(uint64_t b);

 private:
  void next_update();
  void push(uint64_t block) { starts_[count_++] = block; }

  uint64_t update_;
  bool decrypting_;
  bool single_done_ = false;  // update_ == 0: the one update is made
  uint64_t pos_ = 0;          // bytes passed to the updates so far
  uint64_t buffered_ = 0;     // bytes in the context's block; 16: held
  uint64_t starts_[2] = {0, 0};  // starts of the last update not yet passed
  int head_ = 0, count_ = 0;
};

}  // namespace tool

#endif
