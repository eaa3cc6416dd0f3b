// SPDX-License-Identifier: MIT
// The DES key tables and what both builds' key setups share: the parity
// and weak-key utilities (weak and semi-weak keys of NIST SP 800-67) and
// the exported setups around the schedule of FIPS 46-3, which is in
// des_schedule.cpp (des_schedule_ct.cpp in ZYNCIPHER_CONSTANT_TIME builds).
#include <string.h>

#include "cipher/wipe.hpp"
#include "des/des_internal.hpp"
#include "des/des_schedule.hpp"

// see des.h
int des_check_key = 0;

namespace zyncipher {
namespace {

using des::byte_parities;
using des::make_pc2_lookup;
using des::with_odd_parity;

constexpr ParityMap make_parity_map() {
  ParityMap m{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned ones = 0;
    for (unsigned x = b >> 1; x != 0; x >>= 1) ones += x & 1;
    m.v[b] = static_cast<uint8_t>((b & 0xfe) | (ones % 2 == 0 ? 1 : 0));
  }
  return m;
}

constexpr RotationFlags make_rotation_flags() {
  RotationFlags r{};
  for (int i = 0; i < 16; ++i) r.v[i] = des::kShifts[i] - 1u;
  return r;
}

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
// addresses and saved registers included (its frame holds a schedule):
// within half of this on every target the tests build (test_stack_usage
// and the figures of tests/stack_usage.txt watch it).
constexpr size_t kCheckedStack = 768;

}  // namespace

}  // namespace zyncipher

using zyncipher::des::byte_parities;
using zyncipher::des::load32_le;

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
