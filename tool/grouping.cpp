// SPDX-License-Identifier: MIT
// The front end's block calls, replayed from counts: the bookkeeping of
// CIPHER_Update (buffered bytes, the held-back block when decrypting) for
// one update at a time, without the data.
#include "tool/grouping.hpp"

namespace tool {

uint64_t CallStarts::at_or_after(uint64_t b) {
  for (;;) {
    while (head_ < count_ && starts_[head_] < b) ++head_;
    if (head_ < count_) return starts_[head_];
    if (update_ == 0 && single_done_) return UINT64_MAX;
    next_update();
  }
}

// One CIPHER_Update of update_ bytes.  The block buffered in the context
// begins at pos_ - buffered_.  Decrypting, an update that leaves the data
// received so far on a block boundary keeps its last block back: a full
// buffer (16) that goes through in a call of its own when more data comes.
// update_ == 0 stands for one update longer than any message, which never
// ends on a boundary: its run of whole blocks starts at block 0.
void CallStarts::next_update() {
  head_ = count_ = 0;
  const uint64_t pos = pos_;
  uint64_t have = buffered_;
  uint64_t len = update_;
  bool hold = false;
  if (update_ == 0) {
    single_done_ = true;
    len = UINT64_MAX - 16;  // ends on no block boundary
  } else if (decrypting_ && (have + len) % 16 == 0) {
    pos_ += len;
    if (len < 16) {  // completes the buffered block, which is held
      buffered_ = 16;
      return;
    }
    len -= 16;  // everything but the last block goes through
    hold = true;
  } else {
    pos_ += len;
  }
  // The block calls for len bytes (CIPHER_FeedBlocks): a buffered block
  // topped up, then the run of whole blocks that follows; a held block
  // goes alone even when no byte comes with it.
  uint64_t at = pos;
  if (have > 0 && (len > 0 || have == 16)) {
    if (len < 16 - have) {
      have += len;
      len = 0;
    } else {
      push((pos - have) / 16);
      at = pos + (16 - have);
      len -= 16 - have;
      have = 0;
    }
  }
  if (have == 0) {
    if (len >= 16) push(at / 16);
    have = len % 16;
  }
  buffered_ = hold ? 16 : have;
}

}  // namespace tool
