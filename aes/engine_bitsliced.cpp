// SPDX-License-Identifier: MIT
// The bitsliced AES engine of the constant-time build (FIPS-197 with no
// table lookup): no branch and no memory address is made of key or data
// bytes, in the block transforms, the key expansion and the conversion to
// decryption keys alike.
//
// Two blocks go through the rounds together as eight 32-bit bit planes:
// plane b holds bit b of all 32 bytes, the byte in row r and column c of
// block k at bit 8r + 2c + k.  A row's bytes thus sit in one byte of each
// plane, so MixColumns reaches the next row by a rotation of 8 bits.
// SubBytes is the Boyar-Peralta circuit ("A depth-16 circuit for the AES
// S-box", 2011): 32 ANDs and 81 XORs per pass.  ShiftRows is never
// applied ("fixslicing", Adomnicai and Peyrin, TCHES 2021): after j
// rounds row r of the state stands j·r columns further than FIPS-197 has
// it, MixColumns and the round keys are taken in that arrangement, which
// repeats every four rounds, and the bytes are put in order once, when the
// state is stored.
//
// The records keep FIPS-197 round keys: each call turns the schedule into
// planes (both blocks the same, the columns arranged for the round that
// uses the key) on its stack.  Every run of the engine does its work in a
// function of its own and then clears the stack that function used (the
// plane keys, the states, what the compiler spilled in the rounds), once
// per call.
//
// On 32-bit ARM (ARMv5TE and later) the rounds over the planes are in
// assembly, generated from these circuits (engine_bitsliced_arm.hpp); the
// planes, the plane keys and everything around the rounds stay here.
#include <stddef.h>
#include <stdint.h>

#include "aes/aes_block.hpp"
#include "aes/aes_engine.hpp"
#include "aes/engine_bitsliced.hpp"
#include "aes/engine_bitsliced_arm.hpp"
#include "aes/key_expansion.hpp"
#include "aes/mode_cfb1.hpp"
#include "cipher/wipe.hpp"

namespace zyncipher {
namespace aes {
namespace {

ZYN_AES_INLINE uint32_t ror(uint32_t x, unsigned n) {
  return (x >> (n & 31u)) | (x << ((32u - n) & 31u));
}

// SubBytes and InvSubBytes on eight planes, plane 7 holding the most
// significant bit: the Boyar-Peralta circuit in its three layers, and the
// inverse sharing its middle layer, generated with the rounds of
// engine_bitsliced_arm.S from one description (scripts/aesbs/circuit.py).
// The S-box's constant 0x63 is left out and folded into the round keys
// instead (it passes ShiftRows and MixColumns unchanged: a column of four
// equal bytes is its own MixColumns).  The static_assert below checks
// both circuits on every byte.
#include "aes/engine_bitsliced_circuit.inc"

// Both circuits on every byte, one bit per plane.
constexpr bool circuits_match_tables() {
  for (unsigned x = 0; x < 256; ++x) {
    uint32_t f[8] = {}, v[8] = {};
    for (unsigned b = 0; b < 8; ++b) f[b] = v[b] = x >> b & 1u;
    sub_bytes(f);
    inv_sub_bytes(v);
    unsigned y = 0, z = 0;
    for (unsigned b = 0; b < 8; ++b) {
      y |= (f[b] & 1u) << b;
      z |= (v[b] & 1u) << b;
    }
    if ((y ^ 0x63u) != kSbox[x] || z != kInvSbox[x ^ 0x63u]) return false;
  }
  return true;
}
static_assert(circuits_match_tables(), "S-box circuits");

// Byte B of the result: byte B + Rows of x rotated right by Bits, that is
// every row moved up by Rows and every column moved left by Bits / 2
// (the two blocks' bits of a column stay together).
template <unsigned Rows, unsigned Bits>
ZYN_AES_INLINE uint32_t rows_cols(uint32_t x) {
  if (Bits == 0) return ror(x, 8 * Rows);
  constexpr uint32_t keep = 0x01010101u * (0xffu >> Bits);
  constexpr unsigned s = 8 * Rows + Bits - 8;
  return ror(x, s) ^ (ror(x ^ ror(x, 8), s) & keep);
}

// MixColumns on a state whose row r stands Offset·r columns on (mod 4):
// the byte one row down in the same FIPS-197 column is Offset columns
// further.  b = 2(a ^ a1) ^ a1 ^ (a2 ^ a3), planes doing the doubling.
template <unsigned Offset>
ZYN_AES_INLINE void mix_columns(uint32_t p[8]) {
  constexpr unsigned c1 = (2 * Offset) & 7, c2 = (4 * Offset) & 7;
  uint32_t a1[8], t[8];
  for (int i = 0; i < 8; ++i) {
    a1[i] = rows_cols<1, c1>(p[i]);
    t[i] = p[i] ^ a1[i];
  }
  p[0] = t[7] ^ a1[0] ^ rows_cols<2, c2>(t[0]);
  p[1] = t[0] ^ t[7] ^ a1[1] ^ rows_cols<2, c2>(t[1]);
  p[2] = t[1] ^ a1[2] ^ rows_cols<2, c2>(t[2]);
  p[3] = t[2] ^ t[7] ^ a1[3] ^ rows_cols<2, c2>(t[3]);
  p[4] = t[3] ^ t[7] ^ a1[4] ^ rows_cols<2, c2>(t[4]);
  p[5] = t[4] ^ a1[5] ^ rows_cols<2, c2>(t[5]);
  p[6] = t[5] ^ a1[6] ^ rows_cols<2, c2>(t[6]);
  p[7] = t[6] ^ a1[7] ^ rows_cols<2, c2>(t[7]);
}

// InvMixColumns as MixColumns after a ^= 4(a ^ a2): the inverse matrix is
// the forward one times circulant(5, 0, 4, 0).
template <unsigned Offset>
ZYN_AES_INLINE void inv_mix_columns(uint32_t p[8]) {
  constexpr unsigned c2 = (4 * Offset) & 7;
  uint32_t v[8];
  for (int i = 0; i < 8; ++i) v[i] = p[i] ^ rows_cols<2, c2>(p[i]);
  const uint32_t v67 = v[6] ^ v[7];
  p[0] ^= v[6];
  p[1] ^= v67;
  p[2] ^= v[0] ^ v[7];
  p[3] ^= v[1] ^ v[6];
  p[4] ^= v[2] ^ v67;
  p[5] ^= v[3] ^ v[7];
  p[6] ^= v[4];
  p[7] ^= v[5];
  mix_columns<Offset>(p);
}

ZYN_AES_INLINE void add_key(uint32_t p[8], const uint32_t k[8]) {
  for (int i = 0; i < 8; ++i) p[i] ^= k[i];
}

// Exchange step: swaps the bits of b under m with the bits of a under
// m << s.
ZYN_AES_INLINE void swap_bits(uint32_t &a, uint32_t &b, unsigned s,
                              uint32_t m) {
  const uint32_t t = ((a >> s) ^ b) & m;
  b ^= t;
  a ^= t << s;
}

// Column words w[2c + k] (column c of block k, row r in byte r) to planes
// and back: within every byte, bit b of word q changes places with bit q
// of word b, an 8 x 8 transposition done once per index bit.
ZYN_AES_INLINE void transpose(uint32_t w[8]) {
  for (int q = 0; q < 8; q += 2) swap_bits(w[q], w[q + 1], 1, 0x55555555u);
  for (int h = 0; h < 4; ++h) {
    const int q = (h & 1) | (h & 2) << 1;  // 0, 1, 4, 5
    swap_bits(w[q], w[q + 2], 2, 0x33333333u);
  }
  for (int q = 0; q < 4; ++q) swap_bits(w[q], w[q + 4], 4, 0x0f0f0f0fu);
}

// Column words with row r moved Offset·r columns on (round keys for a
// state in that arrangement), and back with -Offset.
template <unsigned Offset>
ZYN_AES_INLINE void move_rows(const uint32_t in[4], uint32_t out[4]) {
  for (unsigned c = 0; c < 4; ++c) {
    out[c] = (in[c] & 0x000000ffu) | (in[(c + 4 - Offset) & 3] & 0x0000ff00u) |
             (in[(c + 8 - 2 * Offset) & 3] & 0x00ff0000u) |
             (in[(c + 12 - 3 * Offset) & 3] & 0xff000000u);
  }
}

ZYN_AES_INLINE void move_rows(unsigned offset, const uint32_t in[4], uint32_t out[4]) {
  switch (offset & 3) {
    case 0: for (int c = 0; c < 4; ++c) out[c] = in[c]; break;
    case 1: move_rows<1>(in, out); break;
    case 2: move_rows<2>(in, out); break;
    default: move_rows<3>(in, out); break;
  }
}

using bitsliced::PlaneKeys;

// rk: FIPS-197 round keys 0..rounds (decryption: the equivalent inverse
// cipher's).  0x63 goes into every key that is followed by (or, for
// decryption, precedes) an S-box layer, which is keys 1..rounds both ways.
void make_plane_keys(const uint32_t *rk, int rounds, bool decrypt,
                     PlaneKeys &pk) {
  for (int i = 0; i <= rounds; ++i) {
    const uint32_t col[4] = {rk_word(rk, 4 * i), rk_word(rk, 4 * i + 1),
                             rk_word(rk, 4 * i + 2), rk_word(rk, 4 * i + 3)};
    uint32_t moved[4];
    // The state after j rounds has row r j·r columns on when encrypting,
    // j·r columns back when decrypting.
    const int offset = decrypt ? i - rounds : i;
    move_rows(static_cast<unsigned>(offset) & 3u, col, moved);
    uint32_t *w = pk.k[i];
    for (int c = 0; c < 4; ++c) w[2 * c] = w[2 * c + 1] = moved[c];
    transpose(w);
    if (i != 0) {
      w[0] = ~w[0];
      w[1] = ~w[1];
      w[5] = ~w[5];
      w[6] = ~w[6];
    }
  }
}

#if ZYN_AES_BS_ARM_ASM
// The rounds in ARM assembly (engine_bitsliced_arm.hpp): the same planes
// and keys, the same results.
ZYN_AES_INLINE void encrypt_planes(const PlaneKeys &pk, int rounds, uint32_t state[8]) {
  zyn_bs_arm_encrypt(pk.k, rounds, state);
}

ZYN_AES_INLINE void decrypt_planes(const PlaneKeys &pk, int rounds, uint32_t state[8]) {
  zyn_bs_arm_decrypt(pk.k, rounds, state);
}
#else
// The rounds on two blocks in planes, 1..14 of them.  Round j's state is
// j columns on per row (encrypting), -j (decrypting): MixColumns takes the
// offset j mod 4.  Encrypting, each offset has its round with its own copy
// of the S-box (on ARMv5TE fewer instructions than one shared copy, for
// more code); decrypting, one copy serves the four InvMixColumns (there
// the shared copy is the faster).
ZYN_AES_OUTLINE void encrypt_planes(const PlaneKeys &pk, int rounds, uint32_t state[8]) {
  // A local copy, which the compiler may keep in registers: stores to the
  // caller's array could alias the keys.
  uint32_t p[8];
  for (int i = 0; i < 8; ++i) p[i] = state[i];
  add_key(p, pk.k[0]);
  for (int j = 1; j < rounds; ++j) {
    switch (j & 3) {
      case 0: sub_bytes(p); mix_columns<0>(p); break;
      case 1: sub_bytes(p); mix_columns<1>(p); break;
      case 2: sub_bytes(p); mix_columns<2>(p); break;
      default: sub_bytes(p); mix_columns<3>(p); break;
    }
    add_key(p, pk.k[j]);
  }
  sub_bytes(p);
  add_key(p, pk.k[rounds]);
  for (int i = 0; i < 8; ++i) state[i] = p[i];
}

ZYN_AES_OUTLINE void decrypt_planes(const PlaneKeys &pk, int rounds, uint32_t state[8]) {
  uint32_t p[8];
  for (int i = 0; i < 8; ++i) p[i] = state[i];
  add_key(p, pk.k[rounds]);
  for (int j = 1; j < rounds; ++j) {
    inv_sub_bytes(p);
    switch (-j & 3) {
      case 0: inv_mix_columns<0>(p); break;
      case 1: inv_mix_columns<1>(p); break;
      case 2: inv_mix_columns<2>(p); break;
      default: inv_mix_columns<3>(p); break;
    }
    add_key(p, pk.k[rounds - j]);
  }
  inv_sub_bytes(p);
  add_key(p, pk.k[0]);
  for (int i = 0; i < 8; ++i) state[i] = p[i];
}
#endif

// Two blocks as column words through the cipher (a single block rides in
// lane 0), FIPS-197 byte order restored at the end.  One copy, out of
// line, for every mode.
ZYN_AES_OUTLINE void run_planes(const PlaneKeys &pk, int rounds, bool decrypt,
                                State (&s)[2]) {
  uint32_t p[8] = {s[0].s0, s[1].s0, s[0].s1, s[1].s1,
                   s[0].s2, s[1].s2, s[0].s3, s[1].s3};
  transpose(p);
  if (decrypt) {
    decrypt_planes(pk, rounds, p);
  } else {
    encrypt_planes(pk, rounds, p);
  }
  transpose(p);
  // Row r now stands rounds·r columns on (back when decrypting).  Two
  // columns (10 and 14 rounds): rows 1 and 3 change places between
  // columns c and c + 2; none (12 rounds): nothing to do.
  const unsigned offset = static_cast<unsigned>(decrypt ? -rounds : rounds) & 3u;
  if (offset == 2) {
    for (int i = 0; i < 4; ++i) {
      const uint32_t t = (p[i] ^ p[i + 4]) & 0xff00ff00u;
      p[i] ^= t;
      p[i + 4] ^= t;
    }
  } else if (offset != 0) {
    for (int k = 0; k < 2; ++k) {
      const uint32_t col[4] = {p[k], p[2 + k], p[4 + k], p[6 + k]};
      uint32_t out[4];
      move_rows(-offset & 3u, col, out);
      for (int c = 0; c < 4; ++c) p[2 * c + k] = out[c];
    }
  }
  s[0] = State{p[0], p[2], p[4], p[6]};
  s[1] = State{p[1], p[3], p[5], p[7]};
}

// The work of encrypt_run, decrypt_run and cfb1 below, each out of line
// so that the stack it leaves can be cleared after it.
ZYN_AES_OUTLINE void encrypt_work(const uint32_t *rk, int rounds, const uint8_t *iv,
                                  const uint8_t *in, size_t blocks, uint8_t *out) {
  PlaneKeys pk;
  make_plane_keys(rk, rounds, false, pk);
  if (iv == nullptr) {
    for (; blocks >= 2; blocks -= 2, in += 32, out += 32) {
      State s[2] = {load_block(in), load_block(in + 16)};
      run_planes(pk, rounds, false, s);
      store_block(out, s[0]);
      store_block(out + 16, s[1]);
    }
    if (blocks != 0) {
      State s[2] = {load_block(in), State{0, 0, 0, 0}};
      run_planes(pk, rounds, false, s);
      store_block(out, s[0]);
    }
  } else {
    State v = load_block(iv);
    for (; blocks != 0; --blocks, in += 16, out += 16) {
      State s[2] = {xor_state(load_block(in), v), State{0, 0, 0, 0}};
      run_planes(pk, rounds, false, s);
      store_block(out, s[0]);
      v = s[0];
    }
  }
}

ZYN_AES_OUTLINE void decrypt_work(const uint32_t *rk, int rounds, const uint8_t *iv,
                                  const uint8_t *in, size_t blocks, uint8_t *out) {
  PlaneKeys pk;
  make_plane_keys(rk, rounds, true, pk);
  const bool cbc = iv != nullptr;
  State v = cbc ? load_block(iv) : State{0, 0, 0, 0};
  for (; blocks != 0; blocks -= blocks >= 2 ? 2 : 1) {
    const bool two = blocks >= 2;
    const State c0 = load_block(in);
    const State c1 = two ? load_block(in + 16) : State{0, 0, 0, 0};
    State s[2] = {c0, c1};
    run_planes(pk, rounds, true, s);
    store_block(out, xor_state(s[0], v));
    if (two) store_block(out + 16, cbc ? xor_state(s[1], c0) : s[1]);
    if (cbc) v = two ? c1 : c0;
    in += two ? 32 : 16;
    out += two ? 32 : 16;
  }
}

ZYN_AES_OUTLINE void cfb1_work(const uint32_t *rk, int rounds, const uint8_t *iv,
                               const uint8_t *in, size_t bytes, uint8_t *out, bool encrypt) {
  PlaneKeys pk;
  make_plane_keys(rk, rounds, false, pk);
  cfb1_bits([&pk, rounds](const uint8_t *reg, uint8_t *o) {
    State s[2] = {load_block(reg), State{0, 0, 0, 0}};
    run_planes(pk, rounds, false, s);
    store_block(o, s[0]);
  }, iv, in, bytes, out, encrypt);
}

// SubWord on a column word: bit b of the four bytes in bits b, b + 8,
// b + 16, b + 24 of plane b (the other bits are don't-cares), through the
// same circuit.
uint32_t ct_sub_word(uint32_t w) {
  uint32_t p[8];
  for (unsigned b = 0; b < 8; ++b) p[b] = w >> b;
  sub_bytes(p);
  uint32_t r = 0;
  for (unsigned b = 0; b < 8; ++b) r |= (p[b] & 0x01010101u) << b;
  return r ^ 0x63636363u;
}

struct BitslicedSub {
  static uint32_t sub_rot_word(uint32_t w) { return ct_sub_word(ror(w, 8)); }
  static uint32_t sub_word(uint32_t w) { return ct_sub_word(w); }
};

// Multiplication by x of the four bytes of a word (FIPS-197 4.2.1).
ZYN_AES_INLINE uint32_t xtime_word(uint32_t x) {
  const uint32_t h = x & 0x80808080u;
  return ((x & 0x7f7f7f7fu) << 1) ^ (h >> 7) ^ (h >> 6) ^ (h >> 4) ^ (h >> 3);
}

// InvMixColumns on a column word, as in inv_mix_columns above.
ZYN_AES_INLINE uint32_t inv_mix_word(uint32_t a) {
  const uint32_t u = a ^ xtime_word(xtime_word(a ^ ror(a, 16)));
  const uint32_t t = u ^ ror(u, 8);
  return xtime_word(t) ^ ror(u, 8) ^ ror(t, 16);
}

// The stack those functions reach below the engine's run entry points,
// return addresses and saved registers included: the work (its frame holds
// the plane keys), with run_planes and the rounds under it, stays well
// within this on every target the tests build (test_stack_usage and the
// figures of tests/stack_usage.txt watch it).  (What the key expansion leaves is
// cleared by the exported key setups above it: kKeySetupStack in
// engine_select.hpp.)
constexpr size_t kRunStack = 2048;

}  // namespace

namespace bitsliced {

// see aes_engine.hpp
void expand(const uint8_t *key, uint32_t *rk, int rounds) {
  expand_key<BitslicedSub>(key, rk, rounds);
}

// see aes_engine.hpp
void enc_to_dec(uint32_t *rk, int rounds) {
  if (rounds < 2 || rounds > RIJNDAEL_MAX_ROUNDS) return;
  for (int i = 4; i < 4 * rounds; ++i) rk_set(rk, i, inv_mix_word(rk_word(rk, i)));
}

// see aes_engine.hpp
void encrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                    const uint8_t *in, size_t blocks, uint8_t *out) {
  if (rounds < 1 || rounds > RIJNDAEL_MAX_ROUNDS) return;
  encrypt_work(rk, rounds, iv, in, blocks, out);
  wipe_stack<kRunStack>();
}

// see aes_engine.hpp
void decrypt_run(const uint32_t *rk, int rounds, const uint8_t *iv,
                    const uint8_t *in, size_t blocks, uint8_t *out) {
  if (rounds < 1 || rounds > RIJNDAEL_MAX_ROUNDS) return;
  decrypt_work(rk, rounds, iv, in, blocks, out);
  wipe_stack<kRunStack>();
}

// see aes_engine.hpp
void cfb1(const uint32_t *rk, int rounds, const uint8_t *iv,
             const uint8_t *in, size_t bytes, uint8_t *out, bool encrypt) {
  if (rounds < 1 || rounds > RIJNDAEL_MAX_ROUNDS) return;
  cfb1_work(rk, rounds, iv, in, bytes, out, encrypt);
  wipe_stack<kRunStack>();
}

// see aes_engine.hpp
const Engine kEngine = {"bitsliced", expand,      enc_to_dec, nullptr,
                        encrypt_run, decrypt_run, cfb1};

}  // namespace bitsliced

}  // namespace aes
}  // namespace zyncipher
