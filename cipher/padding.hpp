// SPDX-License-Identifier: MIT
// Block padding of the front end and of the padded Rijndael modes: a
// message is completed with n bytes of value n, 1 <= n <= the block size
// (PKCS #7, RFC 5652 section 6.3, for 16-byte blocks).  The one rule for
// checking it; the library, the zyncipher command and the tests all use it.
#ifndef ZYNCIPHER_CIPHER_PADDING_HPP
#define ZYNCIPHER_CIPHER_PADDING_HPP

#include <stdint.h>
#include <string.h>

namespace zyncipher {

// The pad length n of a decrypted last block of bs bytes (1 <= bs <= 255),
// or 0 when the block does not end in padding: a last byte of 0 or above
// bs, or one of the n - 1 bytes before it different from n.
constexpr int padding_length(const uint8_t *block, int bs) {
  const int n = block[bs - 1];
  if (n == 0 || n > bs) return 0;
  for (int i = bs - n; i < bs - 1; ++i) {
    if (block[i] != n) return 0;
  }
  return n;
}

// The same rule for a block of 8 or 16 bytes at a 4-byte aligned address
// (the front end's partial_block), a word at a time from the last: the
// word that holds the first padding byte is compared in its padding bytes
// alone.
inline int padding_length_words(const uint8_t *block, int bs) {
  const int n = block[bs - 1];
  if (n == 0 || n > bs) return 0;
  const uint32_t expected = 0x01010101u * static_cast<uint32_t>(n);
  uint32_t diff = 0;
  int at = bs;
  int left = n;  // padding bytes not yet compared
  do {
    at -= 4;
    uint32_t w;
    memcpy(&w, __builtin_assume_aligned(block + at, 4), 4);
    uint32_t x = w ^ expected;
    if (left < 4) {  // the last `left` bytes of the word are padding
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      x &= 0xffffffffu >> (8 * (4 - left));
#else
      x &= 0xffffffffu << (8 * (4 - left));
#endif
    }
    diff |= x;
    left -= 4;
  } while (left > 0);
  return diff == 0 ? n : 0;
}

}  // namespace zyncipher

#endif
