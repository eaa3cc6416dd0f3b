// SPDX-License-Identifier: MIT
// The table engine (FIPS-197 on the row tables of aes_tables.hpp): key
// expansion (5.2) and conversion to the equivalent inverse cipher's
// schedule (5.3.5) for rounds 7..14 and 2..14 as rijndaelKeySched and
// rijndaelKeyEncToDec take them, the ECB and CBC loops for every round
// count and CFB-1.  The rounds of engine_table.hpp are inlined into one
// loop per direction and mode; blocks move as words when the buffer is
// 4-byte aligned, byte by byte otherwise.  On 32-bit little-endian ARM the
// loops are in assembly instead (engine_table_arm.S), unless the build
// turns it off (ZYNCIPHER_ASM).
#include <string.h>

#include "aes/aes_block.hpp"
#include "aes/aes_engine.hpp"
#include "aes/engine_table.hpp"
#include "aes/engine_table_arm.hpp"
#include "aes/key_expansion.hpp"
#include "aes/mode_cfb1.hpp"

namespace zyncipher {
namespace aes {
namespace table {
namespace {

// SubWord(RotWord(w)) and SubWord(w) of FIPS-197 5.2 on column words, by
// S-box lookups, for the shared key expansion.
struct TableSub {
  static uint32_t sub_rot_word(uint32_t w) {
    return static_cast<uint32_t>(kSbox[b1(w)]) |
           static_cast<uint32_t>(kSbox[b2(w)]) << 8 |
           static_cast<uint32_t>(kSbox[b3(w)]) << 16 |
           static_cast<uint32_t>(kSbox[b0(w)]) << 24;
  }
  static uint32_t sub_word(uint32_t w) {
    return static_cast<uint32_t>(kSbox[b0(w)]) |
           static_cast<uint32_t>(kSbox[b1(w)]) << 8 |
           static_cast<uint32_t>(kSbox[b2(w)]) << 16 |
           static_cast<uint32_t>(kSbox[b3(w)]) << 24;
  }
};

// Any round count, odd ones included (rijndael_Encrypt and
// rijndael_Decrypt accept any of 1..14): one block at a time through the
// round-by-round transform, kept out of the loops below (which want an
// even count of at least 4); where those take
// two blocks at a time, also their last block of an odd count.  Forwards;
// each block is read before its result is written.
ZYN_AES_OUTLINE void odd_run(bool encrypt, const uint32_t *rk, int rounds,
                                       const uint8_t *iv, const uint8_t *in,
                                       size_t blocks, uint8_t *out) {
  State v = iv != nullptr ? load_block(iv) : State{0, 0, 0, 0};
  for (; blocks != 0; --blocks, in += 16, out += 16) {
    const State c = load_block(in);
    State s;
    if (encrypt) {
      s = encrypt_rounds<false>(xor_key(xor_state(c, v), rk), rk, rounds);
      if (iv != nullptr) v = s;
    } else {
      s = xor_state(decrypt_rounds<false>(xor_key(c, rk + 4 * rounds), rk, rounds), v);
      if (iv != nullptr) v = c;
    }
    store_block(out, s);
  }
}

#if ZYN_AES_ARM_ASM
// The loops in ARM assembly (engine_table_arm.S), for even round counts of at
// least 4; the others go through odd_run above.  They want 4-byte aligned
// buffers: other blocks go through an aligned buffer on the stack, a
// chunk at a time, the CBC chain carried in the run record between
// chunks.
void arm_run(bool encrypt, const uint32_t *rk, int rounds, const uint8_t *iv,
             const uint8_t *in, size_t blocks, uint8_t *out) {
  if (blocks == 0) return;
  zyn_aes_arm_run run;
  run.rk = encrypt ? rk : rk + 4 * rounds;
  run.table = encrypt ? kEnc[0] : kDec[0];
  run.sub = encrypt ? kSbox : kInvSbox;
  run.pairs = static_cast<uint32_t>(rounds / 2 - 1);
  if (iv != nullptr) memcpy(run.chain, iv, sizeof run.chain);
  void (*const loop)(zyn_aes_arm_run *) =
      encrypt ? (iv != nullptr ? zyn_aes_arm_cbc_encrypt : zyn_aes_arm_ecb_encrypt)
              : (iv != nullptr ? zyn_aes_arm_cbc_decrypt : zyn_aes_arm_ecb_decrypt);
  if (aligned4(in) && aligned4(out)) {
    run.in = in;
    run.out = out;
    run.blocks = static_cast<uint32_t>(blocks);
    loop(&run);
    return;
  }
  constexpr size_t kChunk = 16;  // blocks
  alignas(4) uint8_t buf[16 * kChunk];
  while (blocks != 0) {
    const size_t n = blocks < kChunk ? blocks : kChunk;
    memcpy(buf, in, 16 * n);
    run.in = buf;
    run.out = buf;
    run.blocks = static_cast<uint32_t>(n);
    loop(&run);
    memcpy(out, buf, 16 * n);
    in += 16 * n;
    out += 16 * n;
    blocks -= n;
  }
}
#else
// The loops, one per direction and mode, for even round counts of at
// least 4 (every AES key size); the others go through odd_run above.
template <bool Cbc>
ZYN_AES_INLINE void encrypt_loop(const uint32_t *rk, int rounds, const uint8_t *iv,
                                 const uint8_t *in, size_t blocks, uint8_t *out) {
#if ZYN_AES_TWO_BLOCKS
  if (!Cbc) {
    for (; blocks >= 2; blocks -= 2, in += 32, out += 32) {
      State a = xor_key(load_bytes(in), rk), b = xor_key(load_bytes(in + 16), rk);
      encrypt_rounds2(a, b, rk, rounds);
      store_bytes(out, a);
      store_bytes(out + 16, b);
    }
    if (blocks != 0) odd_run(true, rk, rounds, nullptr, in, 1, out);
    return;
  }
#endif
  State v = Cbc ? load_block(iv) : State{0, 0, 0, 0};
  for (const uint8_t *const end = in + 16 * blocks; in != end; in += 16, out += 16) {
    State s = load_block(in);
    if (Cbc) s = xor_state(s, v);
    s = encrypt_rounds<true>(xor_key(s, rk), rk, rounds);
    store_block(out, s);
    if (Cbc) v = s;
  }
}

ZYN_AES_INLINE void ecb_decrypt_loop(const uint32_t *rk, int rounds, const uint8_t *in,
                                     size_t blocks, uint8_t *out) {
  const uint32_t *last = rk + 4 * rounds;
#if ZYN_AES_TWO_BLOCKS
  for (; blocks >= 2; blocks -= 2, in += 32, out += 32) {
    State a = xor_key(load_bytes(in), last), b = xor_key(load_bytes(in + 16), last);
    decrypt_rounds2(a, b, rk, rounds);
    store_bytes(out, a);
    store_bytes(out + 16, b);
  }
  if (blocks != 0) odd_run(false, rk, rounds, nullptr, in, 1, out);
#else
  for (const uint8_t *const end = in + 16 * blocks; in != end; in += 16, out += 16) {
    store_block(out, decrypt_rounds<true>(xor_key(load_block(in), last), rk, rounds));
  }
#endif
}

// CBC decryption runs from the last block to the first: the chaining value
// of block i, ciphertext block i - 1, is then still in the input (in place
// too, since only blocks i and later have been written), so it is read
// from there after the transform instead of being kept across it.
ZYN_AES_INLINE void cbc_decrypt_loop(const uint32_t *rk, int rounds, const uint8_t *iv,
                                     const uint8_t *in, size_t blocks, uint8_t *out) {
  const uint32_t *last = rk + 4 * rounds;
  in += 16 * blocks;
  out += 16 * blocks;
#if ZYN_AES_TWO_BLOCKS
  for (; blocks >= 2; blocks -= 2) {
    in -= 32;
    out -= 32;
    State a = xor_key(load_block(in), last), b = xor_key(load_block(in + 16), last);
    decrypt_rounds2(a, b, rk, rounds);
    b = xor_state(b, load_block(in));
    a = xor_state(a, load_block(blocks > 2 ? in - 16 : iv));
    store_block(out + 16, b);
    store_block(out, a);
  }
  // What is left is block 0.
  if (blocks != 0) odd_run(false, rk, rounds, iv, in - 16, 1, out - 16);
#else
  for (; blocks != 0; --blocks) {
    in -= 16;
    out -= 16;
    State s = decrypt_rounds<true>(xor_key(load_block(in), last), rk, rounds);
    s = xor_state(s, load_block(blocks > 1 ? in - 16 : iv));
    store_block(out, s);
  }
#endif
}
#endif

}  // namespace

// see aes_engine.hpp.  Out of line, like every engine's key operations,
// so that the stack it uses lies below the frames of the key setups.
ZYN_AES_OUTLINE void expand(const uint8_t *key, uint32_t *rk, int rounds) {
  expand_key<TableSub>(key, rk, rounds);
}

// see aes_engine.hpp
// GCC's vectoriser turns the column loop into SSE2 code that gathers the 16
// table words lane by lane, twice the instructions per column of the
// scalar loop on x86-64; keep it scalar.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
ZYN_AES_OUTLINE void enc_to_dec(uint32_t *rk, int rounds) {
  if (rounds < 2 || rounds > RIJNDAEL_MAX_ROUNDS) return;
  uint32_t *k = rk + 4;
  uint32_t *const end = rk + 4 * rounds;
  for (; k != end; ++k) {
    const uint32_t c = rk_word(k, 0);
    rk_set(k, 0,
           kInvMix[0][b0(c)] ^ kInvMix[1][b1(c)] ^ kInvMix[2][b2(c)] ^
               kInvMix[3][b3(c)]);
  }
}


// see aes_engine.hpp.  Out of line even here, beside cfb1: one copy.
ZYN_AES_OUTLINE void encrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                                 const uint8_t *in, size_t blocks, uint8_t *out) {
  if ((rounds & 1) != 0 || rounds < 4) {
    odd_run(true, rk, rounds, iv, in, blocks, out);
    return;
  }
#if ZYN_AES_ARM_ASM
  arm_run(true, rk, rounds, iv, in, blocks, out);
#else
  if (iv != nullptr) {
    encrypt_loop<true>(rk, rounds, iv, in, blocks, out);
  } else {
    encrypt_loop<false>(rk, rounds, iv, in, blocks, out);
  }
#endif
}

// see aes_engine.hpp
ZYN_AES_OUTLINE void decrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                                 const uint8_t *in, size_t blocks, uint8_t *out) {
  if ((rounds & 1) != 0 || rounds < 4) {
    odd_run(false, rk, rounds, iv, in, blocks, out);
    return;
  }
#if ZYN_AES_ARM_ASM
  arm_run(false, rk, rounds, iv, in, blocks, out);
#else
  if (iv != nullptr) {
    cbc_decrypt_loop(rk, rounds, iv, in, blocks, out);
  } else {
    ecb_decrypt_loop(rk, rounds, in, blocks, out);
  }
#endif
}

// see aes_engine.hpp
void cfb1(const uint32_t *rk, int rounds, const uint8_t *iv, const uint8_t *in,
          size_t bytes, uint8_t *out, bool encrypt) {
  cfb1_bits([rk, rounds](const uint8_t *reg, uint8_t *o) {
    encrypt_run(rk, rounds, nullptr, reg, 1, o);
  }, iv, in, bytes, out, encrypt);
}

// see aes_engine.hpp
const Engine kEngine = {"table",     expand,      enc_to_dec, nullptr,
                        encrypt_run, decrypt_run, cfb1};

}  // namespace table
}  // namespace aes
}  // namespace zyncipher
