// SPDX-License-Identifier: MIT
// The Rijndael block modes of rijndael_modes.cpp as the AES descriptors of
// the front end (aes_environ.cpp) call them.
#ifndef ZYNCIPHER_AES_RIJNDAEL_MODES_HPP
#define ZYNCIPHER_AES_RIJNDAEL_MODES_HPP

#include <stddef.h>
#include <stdint.h>

#include <zyncipher/rijndael.h>

namespace zyncipher {
namespace aes {

// Whole-block mode runs behind rijndael_blockEncrypt/Decrypt and the AES
// descriptors' block operation, so that neither computes a length in bits
// it cannot hold.  have_input: input != NULL and a positive length was
// given; blocks: the number of whole 16-byte blocks.  Checks in the order
// of the block operations; returns RIJNDAEL_ERR_STATE with nothing
// written, or 0 once all blocks are processed (none when !have_input or
// blocks == 0).
int encrypt_blocks(const rijndael_cipherState *cipher,
                   const rijndael_keyState *key, const uint8_t *input,
                   bool have_input, size_t blocks, uint8_t *output);
int decrypt_blocks(const rijndael_cipherState *cipher,
                   const rijndael_keyState *key, const uint8_t *input,
                   bool have_input, size_t blocks, uint8_t *output);

}  // namespace aes
}  // namespace zyncipher

#endif
