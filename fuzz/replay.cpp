// SPDX-License-Identifier: MIT
// The fuzz targets without libFuzzer: for builds whose AES engine the
// native fuzz build cannot run (the ARM NEON and Crypto Extensions engines,
// under qemu).  Each seed goes through the target once, then COUNT inputs
// from a fixed pseudo-random sequence, the same on every run: random bytes,
// and seeds mutated (bytes changed, inserted or erased, one seed's head
// joined to another's tail).  A target that finds a fault aborts; the
// driver then says which input it was (seed N counts from 1).
// Usage: <target>_replay COUNT SEED...
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// The input under test, said when a target aborts: "seed N" or "mutant N"
// (a mutant is made again from its number by the same run).
volatile std::sig_atomic_t g_mutant = 0;
volatile std::sig_atomic_t g_number = 0;

extern "C" void on_abort(int) {
  char text[48] = "fault on ";
  size_t n = 9;
  for (const char *w = g_mutant ? "mutant " : "seed "; *w;) text[n++] = *w++;
  char digits[12];
  size_t d = 0;
  long v = g_number;
  do {
    digits[d++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (d) text[n++] = digits[--d];
  text[n++] = '\n';
  ssize_t ignored = write(2, text, n);
  (void)ignored;
  std::signal(SIGABRT, SIG_DFL);
}

bool read_file(const char *path, Bytes &out) {
  std::FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

struct Rng {  // xorshift64*
  uint64_t s = 0x9e3779b97f4a7c15u;
  uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545f4914f6cdd1du;
  }
  size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
};

// Every other input is fresh random bytes (the targets read their choices
// and lengths from the data, so these reach every operation and length),
// the others seeds mutated.
Bytes mutant(const std::vector<Bytes> &seeds, Rng &rng) {
  if (rng.next() & 1) {
    Bytes b(rng.below(1024));
    for (uint8_t &x : b) x = static_cast<uint8_t>(rng.next() >> 56);
    return b;
  }
  Bytes b = seeds[rng.below(seeds.size())];
  const size_t edits = 1 + rng.below(8);
  for (size_t e = 0; e < edits; ++e) {
    switch (rng.below(4)) {
      case 0:  // change a byte
        if (!b.empty()) b[rng.below(b.size())] = static_cast<uint8_t>(rng.next());
        break;
      case 1:  // insert bytes
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(rng.below(b.size() + 1)),
                 1 + rng.below(16), static_cast<uint8_t>(rng.next()));
        break;
      case 2:  // erase bytes
        if (!b.empty()) {
          const size_t at = rng.below(b.size());
          const size_t n = 1 + rng.below(b.size() - at);
          b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                  b.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        break;
      default: {  // this head, another seed's tail
        const Bytes &o = seeds[rng.below(seeds.size())];
        b.resize(rng.below(b.size() + 1));
        const size_t from = rng.below(o.size() + 1);
        b.insert(b.end(), o.begin() + static_cast<std::ptrdiff_t>(from), o.end());
      }
    }
  }
  return b;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s COUNT SEED...\n", argv[0]);
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  std::signal(SIGABRT, on_abort);
  std::vector<Bytes> seeds;
  for (int i = 2; i < argc; ++i) {
    Bytes b;
    if (!read_file(argv[i], b)) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
      return 2;
    }
    g_number = i - 1;
    LLVMFuzzerTestOneInput(b.data(), b.size());
    seeds.push_back(b);
  }
  Rng rng;
  g_mutant = 1;
  for (long i = 0; i < count; ++i) {
    const Bytes b = mutant(seeds, rng);
    g_number = static_cast<std::sig_atomic_t>(i);
    LLVMFuzzerTestOneInput(b.data(), b.size());
  }
  std::printf("%s: %zu seeds and %ld mutants, no failure\n", argv[0], seeds.size(), count);
  return 0;
}
