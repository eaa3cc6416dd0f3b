// SPDX-License-Identifier: MIT
// Test kit for the DES family: schedules from key bytes, and the two-word
// block form of des_encrypt and its kin.
#ifndef ZYNCIPHER_TESTS_SUPPORT_DES_SUPPORT_HPP
#define ZYNCIPHER_TESTS_SUPPORT_DES_SUPPORT_HPP

#include <zyncipher/des.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "tests/support/bytes.hpp"

namespace zyntest {

// A schedule with a sentinel in the reserved words 32-47.
struct Schedule {
  des_schedule ks;
  Schedule() { std::memset(ks, 0xa5, sizeof ks); }
  explicit Schedule(const uint8_t *key) : Schedule() {
    des_set_key_unchecked(key, ks);
  }
};

inline std::array<uint32_t, 2> words_of(const uint8_t *b) {
  auto le = [](const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
  };
  return {le(b), le(b + 4)};
}

inline Bytes bytes_of(const std::array<uint32_t, 2> &w) {
  Bytes b(8);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(w[i / 4] >> (8 * (i % 4)));
  return b;
}

}  // namespace zyntest

#endif
