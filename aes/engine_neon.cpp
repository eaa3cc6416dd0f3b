// SPDX-License-Identifier: MIT
// The NEON bitsliced AES engine for 32-bit ARMv7-A with NEON (FIPS-197 with
// no table lookup): ECB in both directions and CBC decryption, eight blocks
// at a time, in eight 128-bit planes (engine_neon_arm.S has the rounds and
// the layout).  No branch and no memory address is made of key or data
// bytes: the bytes move by VTBL with constant indices and by shifts.
//
// Fewer than eight blocks, round counts other than 10, 12 and 14 (the
// Rijndael interface takes any from 1 to 14), CBC encryption (each block
// needs the one before), CFB-1, the key expansion and its conversion for
// the equivalent inverse cipher are the software engine's (the table
// engine, or the bitsliced one in the constant-time build).  The records keep FIPS-197
// round keys: each call turns the schedule into planes on its stack, every
// key the same in the eight blocks, and clears them before returning.
#include "aes/aes_engine.hpp"

#if ZYN_AES_ENGINE_NEON

#include <arm_neon.h>
#include <string.h>

#include "aes/aes_block.hpp"
#include "aes/engine_neon.hpp"
#include "aes/engine_select.hpp"
#include "cipher/wipe.hpp"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#error "the NEON engine is for little-endian ARM"
#endif

namespace zyncipher {
namespace aes {
namespace neon {

// The build's software engine, which takes what this one leaves.
#if ZYN_AES_ENGINE_BITSLICED
namespace soft = bitsliced;
#else
namespace soft = table;
#endif

namespace {

using V = uint8x16_t;

// The bytes of a 16-byte table as two doubleword halves for VTBL.
inline uint8x8x2_t halves(V x) {
  uint8x8x2_t t;
  t.val[0] = vget_low_u8(x);
  t.val[1] = vget_high_u8(x);
  return t;
}

// Column-major (FIPS-197 order) to row-major: byte 4r + c of the result is
// byte 4c + r of x.
inline V to_rows(V x) {
  static constexpr uint8_t kIdx[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  const uint8x8x2_t t = halves(x);
  return vcombine_u8(vtbl2_u8(t, vld1_u8(kIdx)), vtbl2_u8(t, vld1_u8(kIdx + 8)));
}

// One call's round keys as planes, in the order the rounds use them: the
// first and the last in column-major order, the others row-major.  0x63
// goes into the keys that meet the S-box's missing constant, keys 1 to
// rounds both ways (as in the bitsliced engine).
struct PlaneKeys {
  V k[RIJNDAEL_MAX_ROUNDS + 1][8];
};

void make_plane_keys(const uint32_t *rk, int rounds, bool decrypt, PlaneKeys &pk) {
  const V c63 = vdupq_n_u8(0x63);
  for (int j = 0; j <= rounds; ++j) {
    const int i = decrypt ? rounds - j : j;
    uint8_t bytes[16];
    for (int c = 0; c < 4; ++c) store32_le(bytes + 4 * c, rk_word(rk, 4 * i + c));
    V x = vld1q_u8(bytes);
    if (i != 0) x = veorq_u8(x, c63);
    if (j != 0 && j != rounds) x = to_rows(x);
    for (int b = 0; b < 8; ++b) {
      pk.k[j][b] = vtstq_u8(x, vdupq_n_u8(static_cast<uint8_t>(1u << b)));
    }
  }
}

// The work of the runs, out of line so that the stack it leaves can be
// cleared after it in the constant-time build.  Returns the blocks done,
// the whole groups of eight.  CBC: iv is replaced by the last ciphertext
// block.
ZYN_AES_OUTLINE size_t work(const uint32_t *rk, int rounds, bool decrypt, uint8_t *iv,
                            const uint8_t *in, size_t blocks, uint8_t *out) {
  PlaneKeys pk;
  make_plane_keys(rk, rounds, decrypt, pk);
  const size_t groups = blocks / 8;
  if (decrypt) {
    zyn_neon_decrypt(&pk.k[0][0], rounds, in, out, groups, iv);
  } else {
    zyn_neon_ecb_encrypt(&pk.k[0][0], rounds, in, out, groups);
  }
  wipe(&pk, sizeof pk);
  return 8 * groups;
}

// The stack the work reaches below the runs, return addresses and saved
// registers included: the plane keys (1920 bytes), the work's frame and
// the rounds' (their spill slots clear themselves) come to some 2.3 KiB;
// this leaves a margin.
constexpr size_t kRunStack = 3072;

// The round counts of the AES key sizes, the only ones the loops run.
inline bool loops_take(int rounds) { return rounds == 10 || rounds == 12 || rounds == 14; }

// The runs of eight blocks and more, out of line so that the others go on
// to the software engine by a tail call, with no frame of this one's (the
// same arguments, so that both calls are jumps).
ZYN_AES_OUTLINE void encrypt_groups(const uint32_t *rk, int rounds, const uint8_t *iv,
                                    const uint8_t *in, size_t blocks, uint8_t *out) {
  if (!loops_take(rounds)) {
    soft::encrypt_run(rk, rounds, iv, in, blocks, out);
    return;
  }
  const size_t done = work(rk, rounds, false, nullptr, in, blocks, out);
  wipe_stack_if_constant_time<kRunStack>();
  if (done != blocks) {
    soft::encrypt_run(rk, rounds, nullptr, in + 16 * done, blocks - done, out + 16 * done);
  }
}

ZYN_AES_OUTLINE void decrypt_groups(const uint32_t *rk, int rounds, const uint8_t *iv,
                                    const uint8_t *in, size_t blocks, uint8_t *out) {
  if (!loops_take(rounds)) {
    soft::decrypt_run(rk, rounds, iv, in, blocks, out);
    return;
  }
  // CBC chains from a copy of the IV, which the loops replace.
  uint8_t v[16];
  uint8_t *chain = nullptr;
  if (iv != nullptr) {
    memcpy(v, iv, sizeof v);
    chain = v;
  }
  const size_t done = work(rk, rounds, true, chain, in, blocks, out);
  wipe_stack_if_constant_time<kRunStack>();
  if (done != blocks) {
    soft::decrypt_run(rk, rounds, chain, in + 16 * done, blocks - done, out + 16 * done);
  }
}

}  // namespace

// see aes_engine.hpp
void encrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv, const uint8_t *in,
                 size_t blocks, uint8_t *out) {
  if (iv != nullptr || blocks < 8) {
    soft::encrypt_run(rk, rounds, iv, in, blocks, out);
  } else {
    encrypt_groups(rk, rounds, iv, in, blocks, out);
  }
}

// see aes_engine.hpp
void decrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv, const uint8_t *in,
                 size_t blocks, uint8_t *out) {
  if (blocks < 8) {
    soft::decrypt_run(rk, rounds, iv, in, blocks, out);
  } else {
    decrypt_groups(rk, rounds, iv, in, blocks, out);
  }
}

// The key setups and CFB-1 are the software engine's, as they are there:
// in the default build the table engine's, whose spills stay on the stack
// as in the table build (README, Security).
void expand(const uint8_t *key, uint32_t *rk, int rounds) { soft::expand(key, rk, rounds); }

void enc_to_dec(uint32_t *rk, int rounds) { soft::enc_to_dec(rk, rounds); }

void cfb1(const uint32_t *rk, int rounds, const uint8_t *iv, const uint8_t *in, size_t bytes,
          uint8_t *out, bool encrypt) {
  soft::cfb1(rk, rounds, iv, in, bytes, out, encrypt);
}

// see aes_engine.hpp
const Engine kEngine = {"neon", expand, enc_to_dec, nullptr, encrypt_run, decrypt_run, cfb1};

}  // namespace neon
}  // namespace aes
}  // namespace zyncipher

#endif  // ZYN_AES_ENGINE_NEON
