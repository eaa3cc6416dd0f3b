// SPDX-License-Identifier: MIT
// 4 GiB + 1 byte through zyncipher enc and dec, each in its own process,
// joined by pipes (labels slow and huge; native builds only): the bytes
// come back, and neither process's peak resident memory grows by more
// than 8 MiB over the same pipeline on one byte.  AES-128 CBC in the
// default grouping, one chain over all the whole blocks, which no single
// CIPHER_Update could take (it stops at INT_MAX bytes).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/run_tool.hpp"

namespace {

constexpr uint64_t kLarge = (uint64_t{4} << 30) + 1;
constexpr long kBoundKiB = 8 * 1024;

// FNV-1a, 64 bits: a running digest of a stream too long to keep.
struct Fnv1a {
  uint64_t h = 14695981039346656037u;
  void add(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      h ^= p[i];
      h *= 1099511628211u;
    }
  }
};

struct Pipeline {
  int enc_status = -1, dec_status = -1;
  long enc_kib = 0, dec_kib = 0;  // peak resident set of each process
  uint64_t in_digest = 0, out_digest = 0, out_len = 0;
};

// Writes len pseudo-random bytes (xorshift64, taken a byte at a time so
// the stream is the same on every host) to fd, then closes it.
void generate(int fd, uint64_t len, uint64_t *digest) {
  Fnv1a fnv;
  std::vector<uint8_t> buf(65536);
  uint64_t x = 0x9e3779b97f4a7c15u;
  for (uint64_t left = len; left > 0;) {
    const size_t n = left < buf.size() ? static_cast<size_t>(left) : buf.size();
    for (size_t i = 0; i < n; i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      for (size_t j = 0; j < 8 && i + j < n; ++j) {
        buf[i + j] = static_cast<uint8_t>(x >> (8 * j));
      }
    }
    fnv.add(buf.data(), n);
    size_t off = 0;
    while (off < n) {
      const ssize_t w = write(fd, buf.data() + off, n - off);
      if (w <= 0) break;
      off += static_cast<size_t>(w);
    }
    if (off < n) break;
    left -= n;
  }
  close(fd);
  *digest = fnv.h;
}

// generator | zyncipher enc | zyncipher dec | digest.
Pipeline pipeline(uint64_t len) {
  const std::vector<std::string> key = {"-c", "aes-128-cbc", "-K",
                                        "2b7e151628aed2a6abf7158809cf4f3c", "-iv",
                                        "000102030405060708090a0b0c0d0e0f"};
  std::vector<std::string> enc = {"enc"}, dec = {"dec"};
  enc.insert(enc.end(), key.begin(), key.end());
  dec.insert(dec.end(), key.begin(), key.end());
  Pipeline run;
  int a[2], b[2], c[2];
  if (pipe2(a, O_CLOEXEC) != 0 || pipe2(b, O_CLOEXEC) != 0 ||
      pipe2(c, O_CLOEXEC) != 0) {
    return run;
  }
  const pid_t e = zyntool::start_tool(enc, a[0], b[1], 2);
  const pid_t d = zyntool::start_tool(dec, b[0], c[1], 2);
  for (int fd : {a[0], b[0], b[1], c[1]}) close(fd);
  std::thread source(generate, a[1], len, &run.in_digest);
  Fnv1a fnv;
  std::vector<uint8_t> buf(65536);
  for (ssize_t n; (n = read(c[0], buf.data(), buf.size())) > 0;) {
    fnv.add(buf.data(), static_cast<size_t>(n));
    run.out_len += static_cast<uint64_t>(n);
  }
  close(c[0]);
  source.join();
  run.out_digest = fnv.h;
  struct rusage ru = {};
  run.enc_status = zyntool::wait_tool(e, &ru);
  run.enc_kib = ru.ru_maxrss;
  run.dec_status = zyntool::wait_tool(d, &ru);
  run.dec_kib = ru.ru_maxrss;
  return run;
}

// This process's anonymous resident memory, KiB (/proc/self/status).  A
// child's ru_maxrss also counts what its forked copy of this process had
// resident before exec: those are these pages, so while they stay below
// the tool's own start-up figure, the peaks measured are the tool's.
long own_anonymous_kib() {
  std::FILE *f = std::fopen("/proc/self/status", "r");
  long kib = -1;
  char line[256];
  while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "RssAnon: %ld", &kib) == 1) break;
  }
  if (f != nullptr) std::fclose(f);
  return kib;
}

TEST(ToolLarge, FourGiBThroughPipesInBoundedMemory) {
  signal(SIGPIPE, SIG_IGN);  // a tool that ends early fails the test instead
  const Pipeline small = pipeline(1);
  ASSERT_EQ(small.enc_status, 0);
  ASSERT_EQ(small.dec_status, 0);
  ASSERT_EQ(small.out_len, 1u);
  const Pipeline large = pipeline(kLarge);
  EXPECT_EQ(large.enc_status, 0);
  EXPECT_EQ(large.dec_status, 0);
  EXPECT_EQ(large.out_len, kLarge);
  EXPECT_EQ(large.out_digest, large.in_digest);
  const long own = own_anonymous_kib();
  std::printf("peak resident set, KiB: enc %ld (one byte: %ld), dec %ld (one byte: %ld); "
              "this process's anonymous pages: %ld\n",
              large.enc_kib, small.enc_kib, large.dec_kib, small.dec_kib, own);
  EXPECT_LT(own, std::min(small.enc_kib, small.dec_kib));
  EXPECT_LT(large.enc_kib - small.enc_kib, kBoundKiB);
  EXPECT_LT(large.dec_kib - small.dec_kib, kBoundKiB);
}

}  // namespace
