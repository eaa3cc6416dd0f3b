// Internal parts of the DES family shared by its files: byte/word helpers,
// the exchange step, the key-schedule tables, and the block transform core
// (IP, the sixteen rounds, FP) that the CBC loops inline.  FIPS 46-3.
#ifndef ZYNCIPHER_DES_INTERNAL_HPP
#define ZYNCIPHER_DES_INTERNAL_HPP

#include <stddef.h>
#include <stdint.h>

#include <zyncipher/des.h>

#define ZYN_DES_INLINE inline __attribute__((always_inline))

namespace zyncipher {

// Key-schedule tables (see des_key.cpp), computed at compile time.  Hidden:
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
extern const ParityMap des_parity_map;
extern const RotationFlags des_rotation_flags;
extern const Pc2Lookup des_pc2_lookup;
extern const WeakKeyList des_weak_key_list;

namespace des {

ZYN_DES_INLINE uint32_t rotl32(uint32_t x, unsigned n) {
  return (x << n) | (x >> ((32u - n) & 31u));
}
ZYN_DES_INLINE uint32_t rotr32(uint32_t x, unsigned n) {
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

// The sixteen rounds on x = R, y = L in the round representation, without
// exchanging the halves: odd rounds update y, even rounds x.  Encrypting
// reads the round keys forwards, decrypting backwards.  Afterwards x = R16
// and y = L16.
template <bool Encrypt>
ZYN_DES_INLINE void rounds(uint32_t &x, uint32_t &y, const uint32_t *ks) {
  const uint32_t(*spt)[64] = des_SPtrans;
#pragma GCC unroll 8
  for (int n = 0; n < 16; n += 2) {
    const uint32_t *k = ks + (Encrypt ? 2 * n : 30 - 2 * n);
    const uint32_t *k2 = ks + (Encrypt ? 2 * n + 2 : 28 - 2 * n);
    y ^= feistel(spt, x, k[0], k[1]);
    x ^= feistel(spt, y, k2[0], k2[1]);
  }
}

// The sixteen rounds on two independent blocks at once, round by round, so
// that the lookups of one block fill the latency of the other's.
template <bool Encrypt>
ZYN_DES_INLINE void rounds_x2(uint32_t &x, uint32_t &y, uint32_t &p,
                              uint32_t &q, const uint32_t *ks) {
  const uint32_t(*spt)[64] = des_SPtrans;
#pragma GCC unroll 8
  for (int n = 0; n < 16; n += 2) {
    const uint32_t *k = ks + (Encrypt ? 2 * n : 30 - 2 * n);
    const uint32_t *k2 = ks + (Encrypt ? 2 * n + 2 : 28 - 2 * n);
    y ^= feistel(spt, x, k[0], k[1]);
    q ^= feistel(spt, p, k[0], k[1]);
    x ^= feistel(spt, y, k2[0], k2[1]);
    p ^= feistel(spt, q, k2[0], k2[1]);
  }
}

// One DES operation on a block in word form.
template <bool Encrypt>
ZYN_DES_INLINE void crypt_block(uint32_t &w0, uint32_t &w1, const uint32_t *ks) {
  initial_perm(w0, w1);
  uint32_t x = rotl32(w0, 3), y = rotl32(w1, 3);
  rounds<Encrypt>(x, y, ks);
  // The preoutput block is R16 L16: R16 goes to the left.
  w0 = rotr32(y, 3);
  w1 = rotr32(x, 3);
  final_perm(w0, w1);
}

// Triple DES (EDE) on a block in word form, IP and FP once.  Each stage
// leaves its halves exchanged, which is exactly the input the next stage
// wants; the stages therefore run on (x, y), then (y, x), then (x, y).
ZYN_DES_INLINE void ede3_encrypt(uint32_t &w0, uint32_t &w1,
                                 const uint32_t *ks1, const uint32_t *ks2,
                                 const uint32_t *ks3) {
  initial_perm(w0, w1);
  uint32_t x = rotl32(w0, 3), y = rotl32(w1, 3);
  rounds<true>(x, y, ks1);
  rounds<false>(y, x, ks2);
  rounds<true>(x, y, ks3);
  w0 = rotr32(y, 3);
  w1 = rotr32(x, 3);
  final_perm(w0, w1);
}

ZYN_DES_INLINE void ede3_decrypt(uint32_t &w0, uint32_t &w1,
                                 const uint32_t *ks1, const uint32_t *ks2,
                                 const uint32_t *ks3) {
  initial_perm(w0, w1);
  uint32_t x = rotl32(w0, 3), y = rotl32(w1, 3);
  rounds<false>(x, y, ks3);
  rounds<true>(y, x, ks2);
  rounds<false>(x, y, ks1);
  w0 = rotr32(y, 3);
  w1 = rotr32(x, 3);
  final_perm(w0, w1);
}

// Two blocks in word form through IP, Stages (each a rounds_x2 call on the
// permuted halves, alternating as in ede3_encrypt), FP.
template <class Stages>
ZYN_DES_INLINE void crypt_x2(uint32_t &a0, uint32_t &a1, uint32_t &b0,
                             uint32_t &b1, Stages stages) {
  initial_perm(a0, a1);
  initial_perm(b0, b1);
  uint32_t x = rotl32(a0, 3), y = rotl32(a1, 3);
  uint32_t p = rotl32(b0, 3), q = rotl32(b1, 3);
  stages(x, y, p, q);
  a0 = rotr32(y, 3);
  a1 = rotr32(x, 3);
  b0 = rotr32(q, 3);
  b1 = rotr32(p, 3);
  final_perm(a0, a1);
  final_perm(b0, b1);
}

}  // namespace des
}  // namespace zyncipher

#endif
