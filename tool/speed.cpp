// zyncipher speed: encryption throughput of every cipher through the
// streaming front end and through the family's own block interface, for
// 16-byte, 64-byte, 1 KiB and 16 KiB messages.  A measurement tool, not a
// test: figures vary with the machine and its load.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zyncipher/des.h>
#include <zyncipher/rijndael.h>

#include "tool/ciphers.hpp"
#include "tool/commands.hpp"
#include "tool/util.hpp"

namespace tool {
namespace {

const int kSizes[] = {16, 64, 1024, 16384};
const char *const kSizeNames[] = {"16 B", "64 B", "1 KiB", "16 KiB"};

// Everything one cipher needs, prepared once per cipher.
struct Bench {
  const Cipher *cipher;
  CIPHER_Context ctx;
  rijndael_keyState aes_key;
  rijndael_cipherState aes_mode;
  des_schedule ks[3];
  des_block iv;
  Bytes in, out;
};

// One message of len bytes through the front end: re-initialised with the
// key and IV kept, as a device starts each message.
void front_end_message(Bench *b, int len) {
  int n = 0, m = 0;
  CIPHER_Init(&b->ctx, nullptr, nullptr, nullptr, 1);
  CIPHER_Update(&b->ctx, b->out.data(), &n, b->in.data(), len);
  CIPHER_Final(&b->ctx, b->out.data() + n, &m);
}

// One message of len bytes through the family's block interface.
void block_message(Bench *b, int len) {
  if (b->cipher->family == Family::kAes) {
    rijndael_blockEncrypt(&b->aes_mode, &b->aes_key, b->in.data(), 8 * len,
                          b->out.data());
  } else if (b->cipher->environ == DES_Environ) {
    des_ncbc_encrypt(b->in.data(), b->out.data(), len, b->ks[0], b->iv, 1);
  } else {
    des_ede3_cbc_encrypt(b->in.data(), b->out.data(), len, b->ks[0], b->ks[1],
                         b->ks[2], b->iv, 1);
  }
}

// Runs batches of doubling size until at least seconds have passed (one
// batch at least), and returns MB/s (10^6 bytes per second).
double measure(Bench *b, bool front, int len, double seconds) {
  using clock = std::chrono::steady_clock;
  double elapsed = 0, bytes = 0;
  for (long batch = 1; elapsed < seconds || elapsed <= 0; batch *= 2) {
    const auto t0 = clock::now();
    for (long i = 0; i < batch; ++i) {
      if (front) {
        front_end_message(b, len);
      } else {
        block_message(b, len);
      }
    }
    elapsed += std::chrono::duration<double>(clock::now() - t0).count();
    bytes += static_cast<double>(batch) * len;
  }
  return bytes / elapsed / 1e6;
}

void prepare(Bench *b, const Cipher &c) {
  b->cipher = &c;
  const CIPHER_Environ *env = c.environ();
  Bytes key(static_cast<size_t>(CIPHER_keylen(env)), 0x5a);
  uint8_t iv[16];
  std::memset(iv, 0x3c, sizeof iv);
  std::memset(&b->ctx, 0, sizeof b->ctx);
  CIPHER_Init(&b->ctx, env, key.empty() ? nullptr : key.data(), iv, 1);
  if (c.family == Family::kAes) {
    rijndael_makeKey(&b->aes_key, RIJNDAEL_KEY_ENCRYPT, c.key_bits, key.data());
    rijndael_cipherInit(&b->aes_mode,
                        c.chain_restarts ? RIJNDAEL_MODE_CBC : RIJNDAEL_MODE_ECB,
                        iv);
  } else if (c.family == Family::kDes) {
    for (size_t i = 0; i < key.size() / 8; ++i) {
      des_set_key_unchecked(key.data() + 8 * i, b->ks[i]);
    }
    std::memcpy(b->iv, iv, 8);
  }
  b->in.assign(16384, 0xa5);
  b->out.assign(16384 + 32, 0);
}

void print_help() {
  std::printf(
      "usage: zyncipher speed [--seconds S] [CIPHER...]\n\n"
      "Measures encryption in MB/s (10^6 bytes per second) for 16-byte,\n"
      "64-byte, 1 KiB and 16 KiB messages, for the named ciphers (default:\n"
      "all of %s), printing the table as it goes.\n"
      "  front end  per message CIPHER_Init (key and IV kept), one\n"
      "             CIPHER_Update and CIPHER_Final; the padding block is\n"
      "             not counted\n"
      "  block      per message one rijndael_blockEncrypt, des_ncbc_encrypt or\n"
      "             des_ede3_cbc_encrypt call (the null cipher has none)\n"
      "  --seconds S   time spent on each figure, at least (default 0.25)\n\n"
      "%s",
      cipher_names().c_str(), kExitCodesHelp);
}

}  // namespace

int run_speed(int argc, char **argv) {
  double seconds = 0.25;
  std::vector<const Cipher *> chosen;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      print_help();
      return kOk;
    }
    if (a == "--seconds") {
      char *end = nullptr;
      seconds = i + 1 < argc ? std::strtod(argv[i + 1], &end) : -1;
      if (end == nullptr || *end != '\0' || !(seconds >= 0 && seconds <= 3600)) {
        complain("--seconds takes a number of seconds from 0 to 3600");
        return kUsage;
      }
      ++i;
      continue;
    }
    const Cipher *c = find_cipher(a);
    if (c == nullptr) {
      complain("unknown cipher '" + a + "'; known ciphers: " + cipher_names());
      return kUsage;
    }
    chosen.push_back(c);
  }
  if (chosen.empty()) {
    for (int c = 0; c < kCipherCount; ++c) chosen.push_back(&kCiphers[c]);
  }

  std::printf("zyncipher speed: encryption, MB/s, at least %.2f s per figure\n",
              seconds);
  std::printf("%-13s %-10s", "cipher", "interface");
  for (const char *s : kSizeNames) std::printf(" %9s", s);
  std::printf("\n");
  std::fflush(stdout);
  static Bench bench;  // large: keep it off the stack of small devices
  for (const Cipher *c : chosen) {
    prepare(&bench, *c);
    for (int front = 1; front >= 0; --front) {
      std::printf("%-13s %-10s", c->name, front ? "front end" : "block");
      for (int size : kSizes) {
        if (!front && c->family == Family::kNull) {
          std::printf(" %9s", "-");
        } else {
          std::printf(" %9.2f", measure(&bench, front != 0, size, seconds));
        }
        std::fflush(stdout);
      }
      std::printf("\n");
    }
    CIPHER_Cleanup(&bench.ctx);
  }
  return kOk;
}

}  // namespace tool
