// Reliability support: a fixed-seed generator that gives the same stream on
// every host (no std distributions), and a digest of test outputs, so that
// the cross builds check the very cases that the native build compared with
// Nettle.
#ifndef ZYNCIPHER_TESTS_REL_SUPPORT_HPP
#define ZYNCIPHER_TESTS_REL_SUPPORT_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zynrel {

// splitmix64: full period, host independent.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  // Uniform enough for test lengths: n is small.
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  std::vector<uint8_t> bytes(size_t n) {
    std::vector<uint8_t> b(n);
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
  void add(const std::vector<uint8_t> &b) { add(b.data(), b.size()); }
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

}  // namespace zynrel

#endif
