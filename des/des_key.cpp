// SPDX-License-Identifier: MIT
// DES key schedule (FIPS 46-3: PC-1, the sixteen left shifts, PC-2) in the
// round-key layout of the table-driven rounds, plus the parity and
// weak-key utilities (weak and semi-weak keys of NIST SP 800-67).
#include <string.h>

#include "cipher/wipe.hpp"
#include "des/des_internal.hpp"
#if defined(ZYNCIPHER_DES_CT)
#include "des/des_ct.hpp"
#endif

// see des.h
int des_check_key = 0;

namespace zyncipher {
namespace {

// FIPS 46-3, PC-2: round-key bit Kj is bit kPC2[j-1] of C1..C28 D1..D28
// (1-28 name C, 29-56 name D), as printed.
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                              23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                              41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                              44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// FIPS 46-3, the number of left shifts of C and D per round, as printed.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2,
                                 1, 2, 2, 2, 2, 2, 2, 1};

constexpr int kTotalShift() {
  int n = 0;
  for (uint8_t s : kShifts) n += s;
  return n;
}
static_assert(kTotalShift() == 28, "C and D return to their start");

// Bit position of round-key bit Kj (1-48) within the C part (K1-K24) or the
// D part (K25-K48) that the lookups assemble: the four six-bit groups of a
// part go to bits 0, 16, 8 and 24 in that order, so that the halves of the
// two parts combine into the two round-key words with two rotations.
constexpr unsigned part_bit(unsigned j) {
  constexpr unsigned kGroupBase[4] = {0, 16, 8, 24};
  return kGroupBase[(j - 1) % 24 / 6] + (j - 1) % 6;
}

// The register bits (0-27, Ci or Di at bit i-1) that feed index bits 0-5 of
// lookup table t: the bits PC-2 uses, in ascending order, six per table.
struct Fields {
  unsigned bit[8][6];
};
constexpr Fields make_fields() {
  Fields f{};
  for (unsigned half = 0; half < 2; ++half) {
    unsigned n = 0;
    for (unsigned b = 0; b < 28; ++b) {
      bool used = false;
      for (uint8_t p : kPC2) used = used || p == 28 * half + b + 1;
      if (used) {
        f.bit[4 * half + n / 6][n % 6] = b;
        ++n;
      }
    }
  }
  return f;
}
constexpr Fields kFields = make_fields();

constexpr Pc2Lookup make_pc2_lookup() {
  Pc2Lookup t{};
  for (unsigned tab = 0; tab < 8; ++tab) {
    uint32_t single[6] = {};
    for (unsigned n = 0; n < 6; ++n) {
      const unsigned source = 28 * (tab / 4) + kFields.bit[tab][n] + 1;
      for (unsigned j = 1; j <= 48; ++j) {
        if (kPC2[j - 1] == source) single[n] = uint32_t{1} << part_bit(j);
      }
    }
    for (unsigned i = 0; i < 64; ++i) {
      uint32_t e = 0;
      for (unsigned n = 0; n < 6; ++n) {
        if (i >> n & 1) e |= single[n];
      }
      t.v[tab][i] = e;
    }
  }
  return t;
}

constexpr ParityMap make_parity_map() {
  ParityMap m{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned ones = 0;
    for (unsigned x = b >> 1; x != 0; x >>= 1) ones += x & 1;
    m.v[b] = static_cast<uint8_t>((b & 0xfe) | (ones % 2 == 0 ? 1 : 0));
  }
  return m;
}

// Parity without a lookup, four key bytes at a time.  Bit 0 of each byte
// of byte_parities(w) is the parity of that byte of w (1: odd); folding by
// 4, 2 and 1 leaves bit 8i the XOR of bits 8i to 8i + 7, from no other
// byte (the other bits are don't-cares).  with_odd_parity(w) sets bit 0 of
// each byte, the parity bit of FIPS 46-3, so that the byte has odd parity.
ZYN_DES_INLINE constexpr uint32_t byte_parities(uint32_t w) {
  w ^= w >> 4u;
  w ^= w >> 2u;
  return w ^ w >> 1u;
}
ZYN_DES_INLINE constexpr uint32_t with_odd_parity(uint32_t w) {
  const uint32_t high = w & 0xfefefefeu;
  return high | (~byte_parities(high) & 0x01010101u);
}

constexpr RotationFlags make_rotation_flags() {
  RotationFlags r{};
  for (int i = 0; i < 16; ++i) r.v[i] = kShifts[i] - 1u;
  return r;
}

// Index of lookup table t from register r: the six bits of kFields.bit[t]
// gathered in order.  Written out as shifts and masks per table; the
// static_assert below ties each one to the derived fields.
ZYN_DES_INLINE constexpr uint32_t pc2_index(unsigned t, uint32_t r) {
  switch (t) {
    case 0: return r & 0x3f;                                    // 0-5
    case 1: return (r >> 6 & 0x03) | (r >> 7 & 0x3c);           // 6,7,9-12
    case 2: return (r >> 13 & 0x0f) | (r >> 14 & 0x30);         // 13-16,18,19
    case 3: return (r >> 20 & 0x01) | (r >> 21 & 0x06) |        // 20,22,23,
                   (r >> 22 & 0x38);                            // 25-27
    case 4: return r & 0x3f;                                    // 0-5
    case 5: return (r >> 7 & 0x03) | (r >> 8 & 0x3c);           // 7,8,10-13
    case 6: return r >> 15 & 0x3f;                              // 15-20
    default: return (r >> 21 & 0x0f) | (r >> 22 & 0x30);        // 21-24,26,27
  }
}

constexpr bool index_matches_fields() {
  for (unsigned t = 0; t < 8; ++t) {
    uint32_t used = 0;
    for (unsigned n = 0; n < 6; ++n) {
      const uint32_t bit = uint32_t{1} << kFields.bit[t][n];
      if (pc2_index(t, bit) != 1u << n) return false;
      used |= bit;
    }
    if (pc2_index(t, 0x0fffffffu & ~used) != 0) return false;
  }
  return true;
}
static_assert(index_matches_fields());

#if defined(ZYNCIPHER_DES_CT)
// PC-2 without lookups (ZYNCIPHER_CONSTANT_TIME builds).  Each lookup table
// is the OR of its single-bit entries, so the four tables of a register
// together move each register bit to one bit of the part: a bit
// permutation, done as masked rotations, one per distinct distance.
struct Gather {
  uint32_t mask[24];  // register bits that rotate left by rot[i]
  uint8_t rot[24];
  int n;
};
constexpr Gather make_gather(unsigned half) {
  constexpr Pc2Lookup lookup = make_pc2_lookup();
  Gather g{};
  for (unsigned tab = 4 * half; tab < 4 * half + 4; ++tab) {
    for (unsigned n = 0; n < 6; ++n) {
      const uint32_t e = lookup.v[tab][1u << n];  // a single bit
      unsigned to = 0;
      while (e >> to != 1) ++to;
      const unsigned r = (to + 32 - kFields.bit[tab][n]) % 32;
      int i = 0;
      while (i < g.n && g.rot[i] != r) ++i;
      if (i == g.n) g.rot[g.n++] = static_cast<uint8_t>(r);
      g.mask[i] |= uint32_t{1} << kFields.bit[tab][n];
    }
  }
  return g;
}
constexpr Gather kGather[2] = {make_gather(0), make_gather(1)};

// The part (the OR of the four lookups) of register r, C for Half 0, D
// for Half 1.
template <unsigned Half>
ZYN_DES_INLINE constexpr uint32_t pc2_part(uint32_t r) {
  uint32_t part = 0;
#pragma GCC unroll 24
  for (int i = 0; i < kGather[Half].n; ++i) {
    part |= des::ct::rotl(r & kGather[Half].mask[i], kGather[Half].rot[i]);
  }
  return part;
}

// Both sides are linear in the register bits: agreeing on each single bit,
// they agree on every register.
constexpr bool part_matches_lookup() {
  constexpr Pc2Lookup lookup = make_pc2_lookup();
  for (unsigned b = 0; b < 28; ++b) {
    const uint32_t r = uint32_t{1} << b;
    uint32_t c = 0, d = 0;
    for (unsigned t = 0; t < 4; ++t) c |= lookup.v[t][pc2_index(t, r)];
    for (unsigned t = 4; t < 8; ++t) d |= lookup.v[t][pc2_index(t, r)];
    if (pc2_part<0>(r) != c || pc2_part<1>(r) != d) return false;
  }
  return true;
}
static_assert(part_matches_lookup());
#endif

}  // namespace

// see des_internal.hpp
constexpr ParityMap des_parity_map = make_parity_map();
constexpr RotationFlags des_rotation_flags = make_rotation_flags();
constexpr Pc2Lookup des_pc2_lookup = make_pc2_lookup();

// see des_internal.hpp: NIST SP 800-67, weak and semi-weak keys.
constexpr WeakKeyList des_weak_key_list = {{
    // weak keys
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
    {0xfe, 0xfe, 0xfe, 0xfe, 0xfe, 0xfe, 0xfe, 0xfe},
    {0xe0, 0xe0, 0xe0, 0xe0, 0xf1, 0xf1, 0xf1, 0xf1},
    {0x1f, 0x1f, 0x1f, 0x1f, 0x0e, 0x0e, 0x0e, 0x0e},
    // semi-weak pairs
    {0x01, 0x1f, 0x01, 0x1f, 0x01, 0x0e, 0x01, 0x0e},
    {0x1f, 0x01, 0x1f, 0x01, 0x0e, 0x01, 0x0e, 0x01},
    {0x01, 0xe0, 0x01, 0xe0, 0x01, 0xf1, 0x01, 0xf1},
    {0xe0, 0x01, 0xe0, 0x01, 0xf1, 0x01, 0xf1, 0x01},
    {0x01, 0xfe, 0x01, 0xfe, 0x01, 0xfe, 0x01, 0xfe},
    {0xfe, 0x01, 0xfe, 0x01, 0xfe, 0x01, 0xfe, 0x01},
    {0x1f, 0xe0, 0x1f, 0xe0, 0x0e, 0xf1, 0x0e, 0xf1},
    {0xe0, 0x1f, 0xe0, 0x1f, 0xf1, 0x0e, 0xf1, 0x0e},
    {0x1f, 0xfe, 0x1f, 0xfe, 0x0e, 0xfe, 0x0e, 0xfe},
    {0xfe, 0x1f, 0xfe, 0x1f, 0xfe, 0x0e, 0xfe, 0x0e},
    {0xe0, 0xfe, 0xe0, 0xfe, 0xf1, 0xfe, 0xf1, 0xfe},
    {0xfe, 0xe0, 0xfe, 0xe0, 0xfe, 0xf1, 0xfe, 0xf1},
}};

static_assert(des_parity_map.v[0] == 1 && des_parity_map.v[1] == 1 &&
              des_parity_map.v[2] == 2 && des_parity_map.v[3] == 2 &&
              des_parity_map.v[254] == 254 && des_parity_map.v[255] == 254);
static_assert(des_pc2_lookup.v[0][1] == 0x00000010u &&
              des_pc2_lookup.v[0][2] == 0x20000000u &&
              des_pc2_lookup.v[0][3] == 0x20000010u);

// Every byte value in all four places of a word at once.
constexpr bool parity_matches_map() {
  for (uint32_t b = 0; b < 256; ++b) {
    const uint32_t w = b * 0x01010101u, m = des_parity_map.v[b];
    if (with_odd_parity(w) != m * 0x01010101u) return false;
    if ((byte_parities(w) & 0x01010101u) != (m == b ? 0x01010101u : 0)) return false;
  }
  return true;
}
static_assert(parity_matches_map());

constexpr bool weak_keys_have_odd_parity() {
  for (const auto &k : des_weak_key_list.v)
    for (uint8_t b : k)
      if (des_parity_map.v[b] != b) return false;
  return true;
}
static_assert(weak_keys_have_odd_parity());

namespace {

// 1 when the key is, byte for byte, one of the sixteen of des_weak_key_list,
// else 0: every entry is compared whole, with no early exit.  The key stays
// in two words and the loop is kept one entry at a time, so that nothing
// made of the key (its bytes, its differences from the entries) is held in
// more registers than there are and spilled to the stack.
uint32_t in_weak_key_list(const uint8_t *key) {
  const uint32_t k0 = des::load32_le(key), k1 = des::load32_le(key + 4);
  uint32_t found = 0;
#pragma GCC unroll 1
  for (const auto &weak : des_weak_key_list.v) {
    const uint32_t diff = (k0 ^ des::load32_le(weak)) | (k1 ^ des::load32_le(weak + 4));
    found |= (~diff & (diff - 1u)) >> 31;  // 1 exactly when diff is 0
  }
  return found;
}

// des_set_key_checked's work, out of line so that the stack it uses (a
// schedule, and what the compiler spills) lies below the exported
// function's frame, which clears it.  No branch on the key: both
// tests run whole, the schedule is computed in any case, and its words go
// into the caller's schedule through a mask (a refused key writes back the
// words that were there); the result is formed arithmetically.
__attribute__((noinline)) int set_key_checked(const uint8_t *key, uint32_t *schedule) {
  const uint32_t parity = static_cast<uint32_t>(des_check_key_parity(key));
  const uint32_t accept = parity & (in_weak_key_list(key) ^ 1u);
  des_schedule ks;
  des_set_key_unchecked(key, ks);
  const uint32_t take = 0u - accept;
  for (int i = 0; i < 32; ++i) schedule[i] = (ks[i] & take) | (schedule[i] & ~take);
  wipe(ks, sizeof ks);
  // -1 for bad parity, else -2 for a listed key, else 0.
  return -static_cast<int>((1u - parity) + 2u * (parity - accept));
}

// The stack set_key_checked reaches below des_set_key_checked, return
// addresses and saved registers included: up to some 340 bytes (its frame
// holds a schedule) with GCC 12 at -O3 on x86-64, 32-bit ARM and MIPS;
// this leaves a margin of two.
constexpr size_t kCheckedStack = 768;

}  // namespace

}  // namespace zyncipher

using zyncipher::byte_parities;
using zyncipher::des_parity_map;
using zyncipher::des::load32_le;

// see des.h
extern "C" void des_set_odd_parity(des_block key) {
#if defined(ZYNCIPHER_DES_CT)
  for (int h = 0; h < 8; h += 4) {
    zyncipher::des::store32_le(key + h, zyncipher::with_odd_parity(load32_le(key + h)));
  }
#else
  for (int i = 0; i < 8; ++i) key[i] = des_parity_map.v[key[i]];
#endif
}

// see des.h
extern "C" void des_fixup_key_parity(des_block key) { des_set_odd_parity(key); }

// see des.h.  All eight bytes at once, with no lookup and no early exit.
extern "C" int des_check_key_parity(const des_block key) {
  const uint32_t odd =
      byte_parities(load32_le(key)) & byte_parities(load32_le(key + 4)) & 0x01010101u;
  // 0 exactly when every byte is odd; at most 0x01010101, so minus 1 it
  // has bit 31 set only then.
  return static_cast<int>(((odd ^ 0x01010101u) - 1u) >> 31);
}

// see des.h.  Not constant-time: memcmp may stop at the first byte that
// differs, so its time can show how far the key agrees with a listed one
// (des_set_key_checked does not call it).
extern "C" int des_is_weak_key(const des_block key) {
  for (const auto &weak : zyncipher::des_weak_key_list.v) {
    if (memcmp(weak, key, 8) == 0) return 1;
  }
  return 0;
}

// see des.h
extern "C" void des_set_key_unchecked(const des_block key,
                                      des_schedule schedule) {
  using zyncipher::des_pc2_lookup;
  using zyncipher::pc2_index;
  uint32_t w[2] = {load32_le(key), load32_le(key + 4)};

  // PC-1 by exchange steps.  Key bit 8i+k+1 (byte i, k-th bit from the top)
  // starts at bit 8(i mod 4) + 7 - k of w[i / 4].
  zyncipher::des::exchange_forward(zyncipher::des::kPc1Steps, w);
  const uint32_t u = w[0], v = w[1];
  // Ci and Di at bit i-1 of their registers; the parity bits are gone.
  uint32_t d = (v & 0x0000ff00u) | (v & 0x000000ffu) << 16 |
               (v >> 16 & 0x000000ffu) | (u & 0xf0000000u) >> 4;
  uint32_t c = u & 0x0fffffffu;

  uint32_t *out = schedule;
  for (int r = 0; r < 16; ++r) {
    // With C1 at bit 0, the left shift of FIPS 46-3 is a right rotation.
    const unsigned n = 1 + zyncipher::des_rotation_flags.v[r];
    c = ((c >> n) | (c << (28 - n))) & 0x0fffffffu;
    d = ((d >> n) | (d << (28 - n))) & 0x0fffffffu;
#if defined(ZYNCIPHER_DES_CT)
    const uint32_t cp = zyncipher::pc2_part<0>(c);
    const uint32_t dp = zyncipher::pc2_part<1>(d);
#else
    const auto &L = des_pc2_lookup.v;
    const uint32_t cp = L[0][pc2_index(0, c)] | L[1][pc2_index(1, c)] |
                        L[2][pc2_index(2, c)] | L[3][pc2_index(3, c)];
    const uint32_t dp = L[4][pc2_index(4, d)] | L[5][pc2_index(5, d)] |
                        L[6][pc2_index(6, d)] | L[7][pc2_index(7, d)];
#endif
    // first: K1-6, K13-18, K25-30, K37-42 at bits 2-7, 10-15, 18-23, 26-31;
    // second: K7-12, K19-24, K31-36 at 6-11, 14-19, 22-27, K43-48 at 30-3.
    out[0] = zyncipher::des::rotl32((cp & 0x0000ffffu) | dp << 16, 2);
    out[1] = zyncipher::des::rotl32((dp & 0xffff0000u) | cp >> 16, 6);
    out += 2;
  }
}

// see des.h
extern "C" int des_set_key_checked(const des_block key,
                                   des_schedule schedule) {
  const int r = zyncipher::set_key_checked(key, schedule);
  zyncipher::wipe_stack_if_constant_time<zyncipher::kCheckedStack>();
  return r;
}

// see des.h
extern "C" int des_set_key(const des_block key, des_schedule schedule) {
  if (des_check_key) return des_set_key_checked(key, schedule);
  des_set_key_unchecked(key, schedule);
  return 0;
}

// see des.h
extern "C" int des_key_sched(const des_block key, des_schedule schedule) {
  return des_set_key(key, schedule);
}
