// SPDX-License-Identifier: MIT
// Internal parts of the DES family shared by its files: byte/word helpers,
// the exchange step, the key-schedule tables, IP and FP, the round
// function, and the out-of-line sixteen-round cores with the block
// operation around them that every entry point shares.  FIPS 46-3.
#ifndef ZYNCIPHER_DES_INTERNAL_HPP
#define ZYNCIPHER_DES_INTERNAL_HPP

#include <stddef.h>
#include <stdint.h>

#include <zyncipher/des.h>

#define ZYN_DES_INLINE inline __attribute__((always_inline))

namespace zyncipher {

// Key-schedule tables (des_key.cpp), computed at compile time.  Hidden:
// not part of the ABI.  Each is a struct around its array so that the
// constexpr generators can return it.
struct ParityMap {
  uint8_t v[256];  // entry b: upper seven bits of b, low bit for odd parity
};
struct RotationFlags {
  uint32_t v[16];  // per round: 0 rotates C and D by one position, 1 by two
};
struct Pc2Lookup {
  uint32_t v[8][64];  // PC-2 six register bits at a time: 0-3 C, 4-7 D
};
struct WeakKeyList {
  uint8_t v[16][8];  // 4 weak keys, then the 6 semi-weak pairs, odd parity
};
// Declared hidden, so that the files that read them reach them without
// the global offset table.
#pragma GCC visibility push(hidden)
extern const ParityMap des_parity_map;
extern const RotationFlags des_rotation_flags;
extern const Pc2Lookup des_pc2_lookup;
extern const WeakKeyList des_weak_key_list;
#pragma GCC visibility pop

namespace des {

ZYN_DES_INLINE constexpr uint32_t rotl32(uint32_t x, unsigned n) {
  return (x << n) | (x >> ((32u - n) & 31u));
}
ZYN_DES_INLINE constexpr uint32_t rotr32(uint32_t x, unsigned n) {
  return (x >> n) | (x << ((32u - n) & 31u));
}

// Little-endian word from 4 bytes and back, byte by byte: no alignment, no
// dependence on the host's byte order.
ZYN_DES_INLINE uint32_t load32_le(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
ZYN_DES_INLINE void store32_le(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Exchange step: swaps the bits of b under m with the bits of a under
// m << s.
ZYN_DES_INLINE void swap_bits(uint32_t &a, uint32_t &b, unsigned s,
                              uint32_t m) {
#if defined(__arm__)
  // 0x0f0f0f0f and the like are no ARM immediates: one literal load beats
  // the four BICs the compiler would otherwise emit.
  if (m != 0x0000ffffu) __asm__("" : "+r"(m));
#endif
  const uint32_t t = ((a >> s) ^ b) & m;
  b ^= t;
  a ^= t << s;
}

// One exchange step as data: swap_bits(w[a], w[b], s, m).  a == b swaps
// two bit groups within one word (t is formed before either XOR).
struct ExchangeStep {
  uint8_t a, b, s;
  uint32_t m;
};

// IP on a block in word form (w[0] = bytes 0-3, w[1] = bytes 4-7, each
// little-endian), in this order.  Afterwards w[0] holds R0 and w[1] L0,
// half-bit j (FIPS numbering) at word bit j-1.  FP = IP^-1 is the same steps
// in reverse order, each step being an involution.
inline constexpr ExchangeStep kIpSteps[5] = {
    {1, 0, 4, 0x0f0f0f0fu},  {0, 1, 16, 0x0000ffffu}, {1, 0, 2, 0x33333333u},
    {0, 1, 8, 0x00ff00ffu},  {1, 0, 1, 0x55555555u},
};

// PC-1 on the key words (w[0] = bytes 0-3, w[1] = bytes 4-7): afterwards the
// 56 key bits sit where the C and D registers are cut out of them.
inline constexpr ExchangeStep kPc1Steps[6] = {
    {1, 0, 4, 0x0f0f0f0fu},  {1, 1, 18, 0x00003333u}, {0, 0, 18, 0x00003333u},
    {1, 0, 1, 0x55555555u},  {0, 1, 8, 0x00ff00ffu},  {1, 0, 1, 0x55555555u},
};

template <size_t N>
ZYN_DES_INLINE void exchange_forward(const ExchangeStep (&steps)[N],
                                     uint32_t w[2]) {
#pragma GCC unroll 8
  for (size_t i = 0; i < N; ++i) {
    swap_bits(w[steps[i].a], w[steps[i].b], steps[i].s, steps[i].m);
  }
}

template <size_t N>
ZYN_DES_INLINE void exchange_backward(const ExchangeStep (&steps)[N],
                                      uint32_t w[2]) {
#pragma GCC unroll 8
  for (size_t j = 0; j < N; ++j) {
    const ExchangeStep &st = steps[N - 1 - j];
    swap_bits(w[st.a], w[st.b], st.s, st.m);
  }
}

ZYN_DES_INLINE void initial_perm(uint32_t &w0, uint32_t &w1) {
  uint32_t w[2] = {w0, w1};
  exchange_forward(kIpSteps, w);
  w0 = w[0];
  w1 = w[1];
}

ZYN_DES_INLINE void final_perm(uint32_t &w0, uint32_t &w1) {
  uint32_t w[2] = {w0, w1};
  exchange_backward(kIpSteps, w);
  w0 = w[0];
  w1 = w[1];
}

// Entry of a des_SPtrans table for the six bits of v at bit positions
// Shift + 2 to Shift + 7, indexed by the byte offset (v >> Shift) & 0xfc
// where that saves an operation.  Compilers rewrite table[(x & 0xfc) >> 2]
// as a shift and a mask, hence the explicit byte offset; it is a multiple
// of 4 inside a uint32_t array, so the access is aligned and of the array's
// own type.
ZYN_DES_INLINE uint32_t sp_at(const uint32_t *table, uint32_t offset) {
  return *reinterpret_cast<const uint32_t *>(
      reinterpret_cast<const char *>(table) + offset);
}

template <unsigned Shift>
ZYN_DES_INLINE uint32_t sp(const uint32_t *table, uint32_t v) {
  if (Shift == 0) return sp_at(table, v & 0xfcu);
  if (Shift == 24) return table[v >> 26];
#if defined(__arm__)
  // ARM folds the shift into the AND when the mask sits in a register
  // (and rd, rmask, v, lsr #8), one operation instead of two; the empty
  // asm keeps 0xfc in a register rather than an immediate.  The compiler
  // shares the one register among all lookups.
  uint32_t mask = 0xfcu;
  __asm__("" : "+r"(mask));
  return sp_at(table, (v >> Shift) & mask);
#else
  return table[(v >> (Shift + 2)) & 63u];
#endif
}

// f(R, K) of FIPS 46-3 on a half in the round representation (half-bit j at
// word bit (j + 2) mod 32): E is implicit, since the six inputs of S1, S3,
// S5, S7 sit at bits 2-7, 10-15, 18-23, 26-31 of v, and those of S2, S4,
// S6, S8 there after a right rotation by 4, matching the round-key layout.
ZYN_DES_INLINE uint32_t feistel(const uint32_t (*spt)[64], uint32_t v,
                                uint32_t k0, uint32_t k1) {
  const uint32_t u = v ^ k0;
  const uint32_t t = rotr32(v ^ k1, 4);
  return sp<0>(spt[0], u) ^ sp<8>(spt[2], u) ^ sp<16>(spt[4], u) ^
         sp<24>(spt[6], u) ^ sp<0>(spt[1], t) ^ sp<8>(spt[3], t) ^
         sp<16>(spt[5], t) ^ sp<24>(spt[7], t);
}

// Two rounds on Lanes blocks: y ^= f(x, K) with the round key at k1, then
// x ^= f(y, K) with the one at k2.  round(h, v, k0, k1) does h ^= f(v, K)
// for the round-key words k0, k1.
template <int Lanes, class Round>
ZYN_DES_INLINE void two_rounds(uint32_t *x, uint32_t *y, const uint32_t *k1,
                               const uint32_t *k2, const Round &round) {
#pragma GCC unroll 8
  for (int i = 0; i < Lanes; ++i) round(y[i], x[i], k1[0], k1[1]);
#pragma GCC unroll 8
  for (int i = 0; i < Lanes; ++i) round(x[i], y[i], k2[0], k2[1]);
}

// Rounds first + 1 .. first + Count (Count even) on x = R, y = L in the
// round representation, without exchanging the halves: odd rounds update
// y, even rounds x.  Encrypting reads the round keys forwards, decrypting
// backwards.  After all sixteen, x = R16 and y = L16.  Lanes independent
// blocks go through each round together, so that on wide cores the work of
// one fills the latency of another's.  The round function is the table one
// (des_rounds.cpp) or a constant-time one (des_rounds_ct.cpp);
// Round::kUnrolled says whether the rounds are written out or kept in a
// loop.
template <bool Encrypt, int Lanes, int Count, class Round>
ZYN_DES_INLINE void walk_rounds(uint32_t *x, uint32_t *y, const uint32_t *ks,
                                int first, const Round &round) {
  const uint32_t *k = ks + (Encrypt ? 2 * first : 30 - 2 * first);
  // Round keys n + 1 and n + 2 from k, in the direction of the walk.
  auto key = [k](int n) { return k + (Encrypt ? 2 * n : -2 * n); };
  if constexpr (Round::kUnrolled) {
#pragma GCC unroll 8
    for (int n = 0; n < Count; n += 2)
      two_rounds<Lanes>(x, y, key(n), key(n + 1), round);
  } else {
#pragma GCC unroll 1
    for (int n = 0; n < Count; n += 2)
      two_rounds<Lanes>(x, y, key(n), key(n + 1), round);
  }
}

// The cores (des_rounds.cpp, or des_rounds_ct.cpp in ZYNCIPHER_CONSTANT_TIME
// builds): the sixteen rounds out of line, one copy per
// direction, which every DES and triple-DES entry point calls.  They take
// x = R, y = L and return x16 | y16 << 32 (two registers on 32-bit ABIs).
uint64_t encrypt_rounds(uint32_t x, uint32_t y, const uint32_t *ks);
uint64_t decrypt_rounds(uint32_t x, uint32_t y, const uint32_t *ks);

ZYN_DES_INLINE uint32_t lo32(uint64_t v) { return static_cast<uint32_t>(v); }
ZYN_DES_INLINE uint32_t hi32(uint64_t v) { return static_cast<uint32_t>(v >> 32); }

// Blocks per CBC-decryption step.  Several blocks in flight pay on wide
// out-of-order cores with many registers (x86-64, AArch64): in DES-CBC
// decryption four beat two, and six, whose state spills, are no faster
// than four.  On 32-bit targets a second block's state spills already
// (ARMv5TE has 14 usable registers) and an in-order core gains nothing.
#ifndef ZYN_DES_LANES
#if UINTPTR_MAX > 0xffffffffu
#define ZYN_DES_LANES 4
#else
#define ZYN_DES_LANES 1
#endif
#endif
constexpr int kLanes = ZYN_DES_LANES;

// The cores on kLanes blocks at once, x[i] and y[i] as above (64-bit hosts).
void encrypt_rounds_lanes(uint32_t *x, uint32_t *y, const uint32_t *ks);
void decrypt_rounds_lanes(uint32_t *x, uint32_t *y, const uint32_t *ks);

// The schedules of one DES or triple-DES operation in the order its
// stages run: encrypting (ks1, ks2, ks3), decrypting (ks3, ks2, ks1);
// k[1] == nullptr for single DES.
struct Stages {
  const uint32_t *k[3];
  bool triple() const { return k[1] != nullptr; }
};

// One stage on the halves (x, y).
ZYN_DES_INLINE uint64_t stage(uint32_t x, uint32_t y, const uint32_t *ks,
                              bool enc) {
  return enc ? encrypt_rounds(x, y, ks) : decrypt_rounds(x, y, ks);
}

// One DES or triple-DES (EDE) operation on a block in word form, IP and FP
// once.  Each stage leaves its halves exchanged, which is exactly the input
// the next stage wants; the stages therefore run on (x, y), then (y, x),
// then (x, y), the middle one in the other direction.
ZYN_DES_INLINE void crypt_words(uint32_t &w0, uint32_t &w1, const Stages &s,
                                bool enc) {
  initial_perm(w0, w1);
  uint64_t r = stage(rotl32(w0, 3), rotl32(w1, 3), s.k[0], enc);
  if (s.triple()) {
    r = stage(hi32(r), lo32(r), s.k[1], !enc);
    r = stage(hi32(r), lo32(r), s.k[2], enc);
  }
  // The preoutput block is R16 L16: R16 goes to the left.
  w0 = rotr32(hi32(r), 3);
  w1 = rotr32(lo32(r), 3);
  final_perm(w0, w1);
}

// The same on kLanes blocks in word form, w[2i] and w[2i + 1].
ZYN_DES_INLINE void crypt_lanes(uint32_t *w, const Stages &s, bool enc) {
  uint32_t x[kLanes], y[kLanes];
  for (int i = 0; i < kLanes; ++i) {
    initial_perm(w[2 * i], w[2 * i + 1]);
    x[i] = rotl32(w[2 * i], 3);
    y[i] = rotl32(w[2 * i + 1], 3);
  }
  if (enc) {
    encrypt_rounds_lanes(x, y, s.k[0]);
  } else {
    decrypt_rounds_lanes(x, y, s.k[0]);
  }
  if (s.triple()) {
    if (enc) {
      decrypt_rounds_lanes(y, x, s.k[1]);
      encrypt_rounds_lanes(x, y, s.k[2]);
    } else {
      encrypt_rounds_lanes(y, x, s.k[1]);
      decrypt_rounds_lanes(x, y, s.k[2]);
    }
  }
  for (int i = 0; i < kLanes; ++i) {
    w[2 * i] = rotr32(y[i], 3);
    w[2 * i + 1] = rotr32(x[i], 3);
    final_perm(w[2 * i], w[2 * i + 1]);
  }
}

// CBC over length bytes with the stages s (des_cbc.cpp): the routine
// behind des_ncbc_encrypt and des_ede3_cbc_encrypt.
void cbc(const uint8_t *in, uint8_t *out, int32_t length, const Stages &s,
         uint8_t *iv, int enc);

}  // namespace des
}  // namespace zyncipher

#endif
