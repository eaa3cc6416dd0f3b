// Small helpers shared by the DES tests: schedules from key bytes, the
// two-word block form, and a fixed pseudo-random source for property tests.
#ifndef ZYNCIPHER_TESTS_DES_UTIL_HPP
#define ZYNCIPHER_TESTS_DES_UTIL_HPP

#include <zyncipher/des.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "support/vectors.hpp"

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

// splitmix64: a fixed, portable sequence, so failures reproduce everywhere.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed) {}
  uint64_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  uint32_t word() { return static_cast<uint32_t>(next()); }
  Bytes bytes(size_t n) {
    Bytes b(n);
    for (auto &x : b) x = static_cast<uint8_t>(next());
    return b;
  }
};

}  // namespace zyntest

#endif
