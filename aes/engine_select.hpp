// SPDX-License-Identifier: MIT
// The AES operations the rest of the library calls, each run by the engine
// that serves the key's round count (engine_select.cpp makes the choice,
// from the list of aes_engine.hpp): the hardware engine where the build
// and the CPU have one for 10, 12 and 14 rounds, the build's software
// engine otherwise (the tables, or the bitsliced engine in the
// constant-time build).
#ifndef ZYNCIPHER_AES_ENGINE_SELECT_HPP
#define ZYNCIPHER_AES_ENGINE_SELECT_HPP

#include <stddef.h>
#include <stdint.h>

namespace zyncipher {
namespace aes {

// ECB (iv == nullptr) or CBC from iv over whole 16-byte blocks with the
// round keys rk of `rounds` rounds (1..14; decryption keys for
// decrypt_run): the one loop per direction that the block operations, the
// padded modes, the one-block transforms and the AES descriptors share.
// in and out may be the same buffer; iv is read once, before any output
// is written.
void encrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                 const uint8_t *in, size_t blocks, uint8_t *out);
void decrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                 const uint8_t *in, size_t blocks, uint8_t *out);

// CFB-1 (SP 800-38A 6.3, s = 1) over bytes * 8 bits from iv, with an
// encryption schedule in both directions.
void cfb1(const uint32_t *rk, int rounds, const uint8_t *iv, const uint8_t *in,
          size_t bytes, uint8_t *out, bool encrypt);

// rijndaelKeySched and rijndaelKeyEncToDec inside the library.
void key_sched(const uint8_t *key, uint32_t *rk, int rounds);
void key_enc_to_dec(uint32_t *rk, int rounds);
// key_sched, then key_enc_to_dec (in one pass where the engine has one).
void key_sched_dec(const uint8_t *key, uint32_t *rk, int rounds);

// In the constant-time build the exported functions that call those three
// clear, once they are done, the stack used below their frame
// (wipe_stack_if_constant_time, cipher/wipe.hpp): what a
// compiler leaves there (key words and round keys spilled, or registers
// holding them saved by a callee) depends on the engine, the target and
// the compiler.  Their own registers must hold no key then: the work that
// touches the key is out of line below them.  The deepest, the bitsliced
// expansion under rijndael_makeKey, stays well within this on every
// target the tests build (test_stack_usage and the figures of
// tests/stack_usage.txt watch it).
constexpr size_t kKeySetupStack = 512;

}  // namespace aes
}  // namespace zyncipher

#endif
