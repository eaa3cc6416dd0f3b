// SPDX-License-Identifier: MIT
// Block padding of the front end and of the padded Rijndael modes: a
// message is completed with n bytes of value n, 1 <= n <= the block size
// (PKCS #7, RFC 5652 section 6.3, for 16-byte blocks).  The one rule for
// checking it; the library, the zyncipher command and the tests all use it.
#ifndef ZYNCIPHER_CIPHER_PADDING_HPP
#define ZYNCIPHER_CIPHER_PADDING_HPP

#include <stdint.h>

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

}  // namespace zyncipher

#endif
