// SPDX-License-Identifier: MIT
// DES key schedule: round keys against a bit-level FIPS 46-3 schedule,
// weak and semi-weak keys (NIST SP 800-67), parity helpers, checked setups
// and the flag des_check_key.
#include <gtest/gtest.h>
#include <zyncipher/des.h>

#include <cstring>
#include <string>
#include <vector>

#include "des/des_internal.hpp"
#include "tests/support/des_reference.hpp"
#include "tests/support/des_support.hpp"
#include "tests/support/bytes.hpp"

using zyntest::Bytes;
using zyntest::hex;
using zyntest::Schedule;

namespace {

// Unpacks one round of the stored layout into K1..K48 (FIPS numbering) and
// reports any bit outside the layout.  Groups for S1, S3, S5, S7 sit in the
// first word at bits 2-7, 10-15, 18-23, 26-31; those for S2, S4, S6, S8 in
// the second at bits 6-11, 14-19, 22-27 and 30, 31, 0-3; earlier key bit at
// the lower position.
zyntest::ref::Bits<48> unpack_round(uint32_t first, uint32_t second,
                              bool *stray_bits) {
  zyntest::ref::Bits<48> k{};
  uint32_t used0 = 0, used1 = 0;
  for (unsigned g = 0; g < 8; ++g) {
    for (unsigned n = 0; n < 6; ++n) {
      if (g % 2 == 0) {
        const unsigned bit = 2 + 8 * (g / 2) + n;
        k[6 * g + n] = first >> bit & 1;
        used0 |= 1u << bit;
      } else {
        const unsigned bit = (6 + 8 * (g / 2) + n) % 32;
        k[6 * g + n] = second >> bit & 1;
        used1 |= 1u << bit;
      }
    }
  }
  *stray_bits = (first & ~used0) != 0 || (second & ~used1) != 0;
  return k;
}

std::string bits_str(const zyntest::ref::Bits<48> &b) {
  std::string s;
  for (uint8_t x : b) s += static_cast<char>('0' + x);
  return s;
}

// Compares all 16 rounds of the library's schedule with FIPS 46-3.
::testing::AssertionResult schedule_matches_fips(const Bytes &key) {
  Schedule s(key.data());
  const auto want = zyntest::ref::key_schedule(key.data());
  for (int r = 0; r < 16; ++r) {
    bool stray = false;
    const auto got = unpack_round(s.ks[2 * r], s.ks[2 * r + 1], &stray);
    if (stray) {
      return ::testing::AssertionFailure()
             << "round " << r + 1 << ": bits outside the layout";
    }
    if (got != want[r]) {
      return ::testing::AssertionFailure()
             << "round " << r + 1 << "\n got  " << bits_str(got)
             << "\n want " << bits_str(want[r]);
    }
  }
  for (int i = 32; i < 48; ++i) {
    if (s.ks[i] != 0xa5a5a5a5u) {
      return ::testing::AssertionFailure() << "reserved word " << i
                                           << " written";
    }
  }
  return ::testing::AssertionSuccess();
}

struct KeyCase {
  const char *key;
  const char *src;
};

const KeyCase kScheduleKeys[] = {
    {"133457799bbcdff1", "common worked example of FIPS 46-3"},
    {"0123456789abcdef", "FIPS 81 App. B key"},
    {"8001010101010101", "SP 800-17 variable key, first"},
    {"7ca110454a1a6e57", "SP 800-17 substitution table, first"},
    {"0000000000000000", "all zero"},
    {"ffffffffffffffff", "all ones"},
    {"e0fee0fef1fef1fe", "SP 800-67 semi-weak"},
};

TEST(DesSchedule, RoundKeysEqualFips) {
  for (size_t i = 0; i < std::size(kScheduleKeys); ++i) {
    const auto &c = kScheduleKeys[i];
    EXPECT_TRUE(schedule_matches_fips(hex(c.key)))
        << "case " << i << " (" << c.src << ") key " << c.key;
  }
}

// Every key bit alone, parity bits included: each one lands where PC-1,
// the shifts and PC-2 put it, or nowhere.
TEST(DesSchedule, SingleBitKeysEqualFips) {
  for (int bit = 0; bit < 64; ++bit) {
    Bytes key(8, 0);
    key[bit / 8] = static_cast<uint8_t>(0x80 >> (bit % 8));
    EXPECT_TRUE(schedule_matches_fips(key)) << "key bit " << bit + 1;
  }
}

TEST(DesSchedule, RandomKeysEqualFips) {
  zyntest::Rng rng(46);
  for (int i = 0; i < 64; ++i) {
    const Bytes key = rng.bytes(8);
    EXPECT_TRUE(schedule_matches_fips(key))
        << "random key " << i << " " << zyntest::to_hex(key);
  }
}

TEST(DesSchedule, ParityBitsDoNotMatter) {
  zyntest::Rng rng(3);
  for (int i = 0; i < 32; ++i) {
    const Bytes key = rng.bytes(8);
    Bytes other = key;
    for (auto &b : other) b = static_cast<uint8_t>(b ^ (rng.next() & 1));
    Schedule a(key.data()), b(other.data());
    EXPECT_EQ(0, std::memcmp(a.ks, b.ks, sizeof a.ks))
        << "case " << i << " " << zyntest::to_hex(key) << " vs "
        << zyntest::to_hex(other);
  }
}

// NIST SP 800-67 (section 3.3.2), odd-parity forms: the 4 weak keys, then
// the 6 semi-weak pairs.
const KeyCase kWeakKeys[16] = {
    {"0101010101010101", "SP 800-67 weak"},
    {"fefefefefefefefe", "SP 800-67 weak"},
    {"e0e0e0e0f1f1f1f1", "SP 800-67 weak"},
    {"1f1f1f1f0e0e0e0e", "SP 800-67 weak"},
    {"011f011f010e010e", "SP 800-67 semi-weak pair 1"},
    {"1f011f010e010e01", "SP 800-67 semi-weak pair 1"},
    {"01e001e001f101f1", "SP 800-67 semi-weak pair 2"},
    {"e001e001f101f101", "SP 800-67 semi-weak pair 2"},
    {"01fe01fe01fe01fe", "SP 800-67 semi-weak pair 3"},
    {"fe01fe01fe01fe01", "SP 800-67 semi-weak pair 3"},
    {"1fe01fe00ef10ef1", "SP 800-67 semi-weak pair 4"},
    {"e01fe01ff10ef10e", "SP 800-67 semi-weak pair 4"},
    {"1ffe1ffe0efe0efe", "SP 800-67 semi-weak pair 5"},
    {"fe1ffe1ffe0efe0e", "SP 800-67 semi-weak pair 5"},
    {"e0fee0fef1fef1fe", "SP 800-67 semi-weak pair 6"},
    {"fee0fee0fef1fef1", "SP 800-67 semi-weak pair 6"},
};

TEST(DesSchedule, WeakKeyListIsTheStandardsInOrder) {
  for (size_t i = 0; i < 16; ++i) {
    const Bytes want = hex(kWeakKeys[i].key);
    EXPECT_EQ(zyntest::to_hex(want),
              zyntest::to_hex(zyncipher::des_weak_key_list.v[i], 8))
        << "entry " << i << " (" << kWeakKeys[i].src << ")";
    EXPECT_EQ(1, des_is_weak_key(want.data())) << "entry " << i;
    EXPECT_EQ(1, des_check_key_parity(want.data())) << "entry " << i;
  }
}

TEST(DesSchedule, WeakKeysGiveEqualRoundKeys) {
  for (size_t i = 0; i < 4; ++i) {
    Schedule s(hex(kWeakKeys[i].key).data());
    for (int r = 1; r < 16; ++r) {
      EXPECT_EQ(s.ks[0], s.ks[2 * r]) << "key " << i << " round " << r + 1;
      EXPECT_EQ(s.ks[1], s.ks[2 * r + 1]) << "key " << i << " round " << r + 1;
    }
  }
}

TEST(DesSchedule, SemiWeakPairsGiveReversedSchedules) {
  for (size_t i = 4; i < 16; i += 2) {
    Schedule a(hex(kWeakKeys[i].key).data());
    Schedule b(hex(kWeakKeys[i + 1].key).data());
    for (int r = 0; r < 16; ++r) {
      EXPECT_EQ(a.ks[2 * r], b.ks[2 * (15 - r)])
          << kWeakKeys[i].src << " round " << r + 1;
      EXPECT_EQ(a.ks[2 * r + 1], b.ks[2 * (15 - r) + 1])
          << kWeakKeys[i].src << " round " << r + 1;
    }
  }
}

TEST(DesSchedule, ParityMapAndRotationFlags) {
  for (int b = 0; b < 256; ++b) {
    const uint8_t m = zyncipher::des_parity_map.v[b];
    int ones = 0;
    for (int x = m; x != 0; x >>= 1) ones += x & 1;
    EXPECT_EQ(b & 0xfe, m & 0xfe) << "byte " << b;
    EXPECT_EQ(1, ones % 2) << "byte " << b;
  }
  // FIPS 46-3 shifts 1,1,2,2,2,2,2,2,1,2,2,2,2,2,2,1 as 0 (one) / 1 (two).
  const uint32_t flags[16] = {0, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0};
  for (int r = 0; r < 16; ++r) {
    EXPECT_EQ(flags[r], zyncipher::des_rotation_flags.v[r]) << "round " << r + 1;
  }
}

// The PC-2 lookups are linear in their index: each of the six index bits of
// a table selects one round-key bit, the 48 bits that PC-2 keeps are all
// different, and an entry is the OR of its index bits' entries.  Where the
// bits land is checked against FIPS 46-3 by the schedule tests above.
TEST(DesSchedule, Pc2LookupsAreLinearInTheirIndexBits) {
  const auto &t = zyncipher::des_pc2_lookup.v;
  uint32_t seen[2] = {0, 0};  // tables 0-3 build one word, 4-7 the other
  for (int k = 0; k < 8; ++k) {
    for (int n = 0; n < 6; ++n) {
      const uint32_t e = t[k][1 << n];
      EXPECT_EQ(1, __builtin_popcount(e)) << "table " << k << ", index bit " << n;
      EXPECT_EQ(0u, seen[k / 4] & e) << "table " << k << ", index bit " << n << " repeats a bit";
      seen[k / 4] |= e;
    }
    for (int i = 0; i < 64; ++i) {
      uint32_t want = 0;
      for (int n = 0; n < 6; ++n) {
        if (i >> n & 1) want |= t[k][1 << n];
      }
      EXPECT_EQ(want, t[k][i]) << "table " << k << ", index " << i;
    }
  }
  EXPECT_EQ(24, __builtin_popcount(seen[0]));
  EXPECT_EQ(24, __builtin_popcount(seen[1]));
}

TEST(DesSchedule, OddParityHelpers) {
  zyntest::Rng rng(81);
  for (int i = 0; i < 64; ++i) {
    Bytes key = rng.bytes(8), fixed = key;
    des_set_odd_parity(key.data());
    des_fixup_key_parity(fixed.data());
    EXPECT_EQ(key, fixed) << "case " << i;
    EXPECT_EQ(1, des_check_key_parity(key.data())) << "case " << i;
    Bytes again = key;
    des_set_odd_parity(again.data());
    EXPECT_EQ(key, again) << "odd parity kept, case " << i;
  }
  Bytes zero(8, 0);
  des_set_odd_parity(zero.data());
  EXPECT_EQ("0101010101010101", zyntest::to_hex(zero));
}

// The checked setups.  parity / weak are the two tests; code is what
// des_set_key_checked returns.
struct CheckCase {
  const char *key;
  int parity, weak, code;
  const char *src;
};

const CheckCase kCheckCases[] = {
    {"0000000000000000", 0, 0, -1, "all zero: even parity, not in the list"},
    {"0101010101010101", 1, 1, -2, "SP 800-67 weak key"},
    {"fefefefefefefefe", 1, 1, -2, "SP 800-67 weak key"},
    {"ffffffffffffffff", 0, 0, -1, "weak key with even parity bits"},
    {"e1e0e0e0f1f1f1f1", 0, 0, -1, "weak key, one parity bit flipped"},
    {"1f011f010e010e01", 1, 1, -2, "SP 800-67 semi-weak key"},
    {"001e001e000f000f", 0, 0, -1, "semi-weak key with even parity bits"},
    {"133457799bbcdff1", 1, 0, 0, "odd parity, ordinary key"},
    {"0123456789abcdef", 1, 0, 0, "FIPS 81 App. B key"},
    {"0123456789abcdee", 0, 0, -1, "last byte even"},
    {"0023456789abcdef", 0, 0, -1, "first byte even"},
};

// Runs one setup routine over the case table with a pre-filled schedule:
// on success the schedule is the unchecked one, on failure untouched.
template <class Setup>
void check_setups(Setup setup, int expect_checked, const char *what) {
  for (size_t i = 0; i < std::size(kCheckCases); ++i) {
    const auto &c = kCheckCases[i];
    const Bytes key = hex(c.key);
    Schedule before(hex("0123456789abcdef").data());
    Schedule s = before, plain(key.data());
    const int want = expect_checked ? c.code : 0;
    EXPECT_EQ(want, setup(key.data(), s.ks))
        << what << " case " << i << " (" << c.src << ")";
    const Schedule &expect = want == 0 ? plain : before;
    EXPECT_EQ(0, std::memcmp(expect.ks, s.ks, sizeof s.ks))
        << what << " case " << i << " (" << c.src << "): schedule";
  }
}

TEST(DesSchedule, ParityAndWeakTests) {
  for (size_t i = 0; i < std::size(kCheckCases); ++i) {
    const auto &c = kCheckCases[i];
    const Bytes key = hex(c.key);
    EXPECT_EQ(c.parity, des_check_key_parity(key.data()))
        << "case " << i << " (" << c.src << ")";
    EXPECT_EQ(c.weak, des_is_weak_key(key.data()))
        << "case " << i << " (" << c.src << ")";
  }
}

TEST(DesSchedule, CheckedSetups) {
  ASSERT_EQ(0, des_check_key) << "0 at load";
  check_setups(des_set_key_checked, 1, "des_set_key_checked");
  check_setups(des_set_key, 0, "des_set_key, flag 0");
  check_setups(des_key_sched, 0, "des_key_sched, flag 0");
  for (int flag : {1, -1, 7}) {
    des_check_key = flag;
    check_setups(des_set_key, 1, "des_set_key, flag set");
    check_setups(des_key_sched, 1, "des_key_sched, flag set");
    // The flag never touches the unchecked setup.
    check_setups(
        [](const uint8_t *k, uint32_t *ks) {
          des_set_key_unchecked(k, ks);
          return 0;
        },
        0, "des_set_key_unchecked, flag set");
  }
  des_check_key = 0;
}

}  // namespace
