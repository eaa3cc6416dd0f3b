// SPDX-License-Identifier: MIT
// Test kit, byte level: byte strings and their hex form, a fixed-seed
// generator that gives the same stream on every host (no std
// distributions), and a digest of test outputs, so that the cross builds
// check the very cases that the native build compared with Nettle.  No
// GoogleTest here: the fuzz targets include it too.
#ifndef ZYNCIPHER_TESTS_SUPPORT_BYTES_HPP
#define ZYNCIPHER_TESTS_SUPPORT_BYTES_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zyntest {

using Bytes = std::vector<uint8_t>;

inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes an even-length hex string; spaces are ignored.
inline Bytes hex(std::string_view s) {
  Bytes out;
  int hi = -1;
  for (char c : s) {
    if (c == ' ') continue;
    const int d = hex_digit(c);
    if (d < 0) throw std::invalid_argument("bad hex: " + std::string(s));
    if (hi < 0) {
      hi = d;
    } else {
      out.push_back(static_cast<uint8_t>(hi << 4 | d));
      hi = -1;
    }
  }
  if (hi >= 0) throw std::invalid_argument("odd hex: " + std::string(s));
  return out;
}

inline std::string to_hex(const uint8_t *p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}
inline std::string to_hex(const Bytes &b) { return to_hex(b.data(), b.size()); }

inline Bytes cat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Bytes [from, from + n) of b.
inline Bytes slice(const Bytes &b, size_t from, size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// memcmp that accepts empty ranges with null pointers.
inline bool same_bytes(const uint8_t *a, const uint8_t *b, size_t n) {
  return n == 0 || std::memcmp(a, b, n) == 0;
}

// Copies b to dst; nothing (and no null pointer to memcpy) when b is empty.
inline void copy_in(uint8_t *dst, const Bytes &b) {
  if (!b.empty()) std::memcpy(dst, b.data(), b.size());
}

// splitmix64: full period, host independent, so failures reproduce
// everywhere.  The recorded digests of test_differential.digests depend on
// this exact sequence (next, below and bytes).
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  uint32_t word() { return static_cast<uint32_t>(next() >> 32); }
  // Uniform enough for test lengths: n is small.
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  Bytes bytes(size_t n) {
    Bytes b(n);
    for (auto &x : b) x = static_cast<uint8_t>(next() >> 56);
    return b;
  }

 private:
  uint64_t s_;
};

// FNV-1a, 64 bits, over everything a family produced (outputs and IVs, with
// their lengths).  Not a cryptographic hash: it only has to notice change.
class Digest {
 public:
  void add(const uint8_t *p, size_t n) {
    add_u32(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) byte(p[i]);
  }
  void add(const Bytes &b) { add(b.data(), b.size()); }
  void add_u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::string hex() const {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (int i = 60; i >= 0; i -= 4) s += d[(h_ >> i) & 15];
    return s;
  }

 private:
  void byte(uint8_t b) {
    h_ ^= b;
    h_ *= 0x100000001b3u;
  }
  uint64_t h_ = 0xcbf29ce484222325u;
};

}  // namespace zyntest

#endif
