// SPDX-License-Identifier: MIT
// zyncipher speed: throughput of every cipher, encrypting and decrypting,
// through the streaming front end and through the family's own block
// interface, for messages of chosen sizes; then the time of one key setup
// (AES encryption and decryption keys, DES and triple-DES schedules).  A
// measurement tool, not a test: figures vary with the machine and its load.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <zyncipher/des.h>
#include <zyncipher/rijndael.h>

#include "tool/ciphers.hpp"
#include "tool/commands.hpp"
#include "tool/util.hpp"

namespace tool {
namespace {

// The starting columns of the table; a --sizes option replaces the whole list and does not add to
// it. The help text repeats these values by hand, so change both together.
const long kDefaultSizes[] = {16, 64, 1024, 16384};
// Keeps the int arithmetic on lengths in range: block_message passes 8 * len, which at this limit
// is 134217728 and still fits a 32-bit int.
constexpr long kMaxSize = 16L << 20;  // 16 MiB
constexpr size_t kMaxSizes = 16;

// Everything one cipher needs, prepared once per cipher.
struct Bench {
  // Points at the entry passed to prepare, not owned. Of the key material below, prepare fills
  // only what the cipher's family uses.
  const Cipher *cipher;
  CIPHER_Context enc, dec;  // the front end, keyed once per direction
  rijndael_keyState aes_enc, aes_dec;
  rijndael_cipherState aes_mode;
  des_schedule ks[3];
  // Set once per cipher by prepare and handed to every DES call as it is; it is not set again
  // between messages.
  des_block iv;
  Bytes in, ct, out;  // message, its ciphertext, scratch
  int ct_len;         // bytes of ct for the current size
};

// One message of len bytes through the front end: re-initialised with the
// key and IV kept, as a device starts each message.  Decrypting, the
// message's ciphertext (the padding block included).
void front_end_message(Bench *b, bool encrypt, int len) {
  // n is the number of bytes CIPHER_Update wrote, so that CIPHER_Final continues right behind them
  // in the scratch buffer.
  int n = 0, m = 0;
  CIPHER_Context *ctx = encrypt ? &b->enc : &b->dec;
  CIPHER_Init(ctx, nullptr, nullptr, nullptr, encrypt ? 1 : 0);
  if (encrypt) {
    CIPHER_Update(ctx, b->out.data(), &n, b->in.data(), len);
  } else {
    // Uses ct_len and not len, because the ciphertext carries the padding: a 64-byte message under
    // a padded cipher with 16-byte blocks has 80 bytes here. encrypt_message must have run for
    // this size first.
    CIPHER_Update(ctx, b->out.data(), &n, b->ct.data(), b->ct_len);
  }
  CIPHER_Final(ctx, b->out.data() + n, &m);
}

// The whole blocks of a message of len bytes through the family's block
// interface.
void block_message(Bench *b, bool encrypt, int len) {
  // len must be a multiple of the block size; run_speed rounds it down before calling. Decrypting
  // reads just the first len bytes of ct, which leaves the padding at its end untouched.
  const int enc = encrypt ? 1 : 0;
  if (b->cipher->family == Family::kAes) {
    if (encrypt) {
      // The rijndael block calls count their input in bits, hence 8 * len, while the DES calls
      // below take bytes.
      rijndael_blockEncrypt(&b->aes_mode, &b->aes_enc, b->in.data(), 8 * len,
                            b->out.data());
    } else {
      rijndael_blockDecrypt(&b->aes_mode, &b->aes_dec, b->ct.data(), 8 * len,
                            b->out.data());
    }
  } else if (b->cipher->environ == DES_Environ) {
    des_ncbc_encrypt(encrypt ? b->in.data() : b->ct.data(), b->out.data(), len,
                     b->ks[0], b->iv, enc);
  } else {
    // Reached by whatever is neither AES nor single DES, so the null cipher must not be passed in;
    // run_speed prints "-" for it instead.
    des_ede3_cbc_encrypt(encrypt ? b->in.data() : b->ct.data(), b->out.data(),
                         len, b->ks[0], b->ks[1], b->ks[2], b->iv, enc);
  }
}

// Runs batches of doubling size until at least seconds have passed, and
// returns the seconds per call.
template <class F>
double seconds_per_call(F f, double seconds) {
  using clock = std::chrono::steady_clock;
  // seconds must be above 0: then at least one batch runs and the division at the end has a
  // nonzero count of calls.
  double elapsed = 0, calls = 0;
  // The clock is read only around a batch, so its own cost is spread over more and more calls.
  // With f taking 1 ms and seconds 0.25, the batches 1, 2, 4 up to 128 make 255 calls in 0.255 s,
  // and the loop stops.
  for (long batch = 1; elapsed < seconds; batch *= 2) {
    const auto t0 = clock::now();
    for (long i = 0; i < batch; ++i) f();
    elapsed += std::chrono::duration<double>(clock::now() - t0).count();
    calls += static_cast<double>(batch);
  }
  return elapsed / calls;
}

// Must run before any other function uses the Bench, and again for each cipher. max_size has to be
// the largest message that will be measured, since the buffers are sized here once and not checked
// later.
void prepare(Bench *b, const Cipher &c, long max_size) {
  b->cipher = &c;
  const CIPHER_Environ *env = c.environ();
  Bytes key(static_cast<size_t>(CIPHER_keylen(env)), 0x5a);
  // Sized for a 16-byte block; the DES branch copies only the first 8 bytes.
  uint8_t iv[16];
  std::memset(iv, 0x3c, sizeof iv);
  // A cipher with key length 0 gets an explicit null pointer, as data() of an empty vector need
  // not return one.
  const uint8_t *k = key.empty() ? nullptr : key.data();
  // The contexts start from zeros for each cipher. run_speed has by then cleaned up those of the
  // cipher before, so nothing they held is lost.
  std::memset(&b->enc, 0, sizeof b->enc);
  std::memset(&b->dec, 0, sizeof b->dec);
  CIPHER_Init(&b->enc, env, k, iv, 1);
  CIPHER_Init(&b->dec, env, k, iv, 0);
  if (c.family == Family::kAes) {
    rijndael_makeKey(&b->aes_enc, RIJNDAEL_KEY_ENCRYPT, c.key_bits, k);
    rijndael_makeKey(&b->aes_dec, RIJNDAEL_KEY_DECRYPT, c.key_bits, k);
    rijndael_cipherInit(&b->aes_mode,
                        c.uses_iv ? RIJNDAEL_MODE_CBC : RIJNDAEL_MODE_ECB,
                        iv);
  } else if (c.family == Family::kDes) {
    // One schedule per 8 bytes of key: an 8-byte key fills ks[0], a 24-byte key all three, which
    // is as many as ks holds.
    for (size_t i = 0; i < key.size() / 8; ++i) {
      des_set_key_unchecked(key.data() + 8 * i, b->ks[i]);
    }
    std::memcpy(b->iv, iv, 8);
  }
  // The extra bytes make room for padding: for messages of up to 16384 bytes, ct gets 16400 bytes,
  // a full 16-byte padding block included, and out 16416.
  const size_t size = static_cast<size_t>(max_size);
  b->in.assign(size, 0xa5);
  b->ct.assign(size + 16, 0);
  b->out.assign(size + 32, 0);
}

// The ciphertext of the first len bytes of the message, for the decrypting
// rows.
void encrypt_message(Bench *b, int len) {
  // Starts a new message with the key and IV that prepare set. It has to be repeated for each
  // size, because the padding ends the ciphertext at a different place.
  int n = 0, m = 0;
  CIPHER_Init(&b->enc, nullptr, nullptr, nullptr, 1);
  CIPHER_Update(&b->enc, b->ct.data(), &n, b->in.data(), len);
  CIPHER_Final(&b->enc, b->ct.data() + n, &m);
  b->ct_len = n + m;
}

// Uses KiB only when nothing is lost: 1024 gives "1 KiB", 1500 stays "1500 B".
std::string size_name(long n) {
  if (n >= 1024 && n % 1024 == 0) return std::to_string(n / 1024) + " KiB";
  return std::to_string(n) + " B";
}

// The key setups: each row runs one call of the listed kind.
struct KeySetup {
  const char *name, *what;
  int aes_bits;    // 0: DES
  bool decrypt;    // AES: the decryption key
  int schedules;   // DES: schedules per call
};
// AES ciphers are matched to these rows by key length, not by name, so all those with 128-bit keys
// share the two aes-128 rows.
const KeySetup kKeySetups[] = {
    {"aes-128", "encryption key", 128, false, 0},
    {"aes-128", "decryption key", 128, true, 0},
    {"aes-192", "encryption key", 192, false, 0},
    {"aes-192", "decryption key", 192, true, 0},
    {"aes-256", "encryption key", 256, false, 0},
    {"aes-256", "decryption key", 256, true, 0},
    {"des", "schedule", 0, false, 1},
    {"des-ede3", "three schedules", 0, false, 3},
};

// Whether a row of kKeySetups belongs to one of the chosen ciphers.
bool key_setup_chosen(const KeySetup &k,
                      const std::vector<const Cipher *> &chosen) {
  for (const Cipher *c : chosen) {
    if (k.aes_bits > 0 && c->family == Family::kAes && c->key_bits == k.aes_bits)
      return true;
    if (k.schedules == 1 && c->environ == DES_Environ) return true;
    if (k.schedules == 3 && c->environ == DES3_Environ) return true;
  }
  return false;
}

// Returns the time of one whole call of the row's kind: for three schedules that is the time of
// all three together, not of one.
double key_setup_seconds(const KeySetup &k, double seconds) {
  // Long enough for every row: AES-256 takes all 32 bytes, three DES schedules the first 24.
  static const uint8_t key[32] = {0x5a, 0x13, 0x77, 0xc4, 0x21, 0x9e, 0x02,
                                  0xb8, 0x3d, 0x61, 0xf0, 0x4a, 0x85, 0x1c,
                                  0xe7, 0x36, 0x58, 0xad, 0x0b, 0x92, 0x6f,
                                  0xc1, 0x24, 0xd9, 0x7e, 0x03, 0xba, 0x45,
                                  0x98, 0x2c, 0xe1, 0x57};
  static rijndael_keyState ks;
  static des_schedule sched[3];
  double s;
  if (k.aes_bits > 0) {
    const int dir = k.decrypt ? RIJNDAEL_KEY_DECRYPT : RIJNDAEL_KEY_ENCRYPT;
    s = seconds_per_call([&] { rijndael_makeKey(&ks, dir, k.aes_bits, key); },
                         seconds);
  } else {
    s = seconds_per_call(
        [&] {
          for (int i = 0; i < k.schedules; ++i) {
            des_set_key_unchecked(key + 8 * i, sched[i]);
          }
        },
        seconds);
  }
  wipe(&ks, sizeof ks);
  wipe(sched, sizeof sched);
  return s;
}

void print_help() {
  std::printf(
      "usage: zyncipher speed [--seconds S] [--sizes N,N,...] [CIPHER...]\n\n"
      "Measures, for the named ciphers (default: all of them, see below),\n"
      "encryption and decryption in MB/s (1 MB = 10^6 bytes) of message\n"
      "bytes, then the microseconds one key setup takes, printing the table\n"
      "as it goes.\n"
      "  front end  per message CIPHER_Init (key and IV kept), one\n"
      "             CIPHER_Update and CIPHER_Final; decrypting, the message's\n"
      "             ciphertext; the padding block is not counted\n"
      "  block      per message one rijndael_blockEncrypt/Decrypt,\n"
      "             des_ncbc_encrypt or des_ede3_cbc_encrypt call over its\n"
      "             whole blocks (the null cipher has none; '-' where the\n"
      "             message is shorter than a block)\n"
      "  key setup  rijndael_makeKey for each key length and direction;\n"
      "             des_set_key_unchecked, once for DES, three times for\n"
      "             triple DES\n"
      "  --seconds S       time spent on each figure, at least: more than 0,\n"
      "                    at most 3600 (default 0.25)\n"
      "  --sizes N,N,...   message sizes in bytes, each from 1 to %ld, at\n"
      "                    most %zu of them (default 16,64,1024,16384)\n"
      "  CIPHER            any of: %s\n\n"
      "%s",
      kMaxSize, kMaxSizes, cipher_names(28, 20).c_str(), kExitCodesHelp);
}

// Replaces the contents of sizes. On failure the list may be left partly filled, so the caller
// must not go on with it.
bool parse_sizes(const std::string &text, std::vector<long> *sizes) {
  sizes->clear();
  size_t at = 0;
  for (;;) {
    const size_t comma = text.find(',', at);
    const std::string item = text.substr(
        at, comma == std::string::npos ? std::string::npos : comma - at);
    long n = 0;
    // The count is checked before the new item is added, so a list of exactly kMaxSizes items
    // passes and one more fails.
    if (!parse_count(item, 1, kMaxSize, &n) || sizes->size() == kMaxSizes) {
      return false;
    }
    sizes->push_back(n);
    if (comma == std::string::npos) return true;
    at = comma + 1;
  }
}

}  // namespace

// Reads all arguments before measuring, so a mistake in the last one is reported at once. A cipher
// named twice is measured twice, but its key setup rows appear once.
int run_speed(int argc, char **argv) {
  double seconds = 0.25;
  std::vector<long> sizes(std::begin(kDefaultSizes), std::end(kDefaultSizes));
  std::vector<const Cipher *> chosen;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      print_help();
      return kOk;
    }
    if (a == "--seconds") {
      char *end = nullptr;
      const char *v = i + 1 < argc ? argv[i + 1] : "";
      seconds = std::strtod(v, &end);
      // Rejects a missing or empty value, trailing text as in "1s", and numbers out of range. The
      // negated form also catches NaN, for which both comparisons are false.
      if (*v == '\0' || *end != '\0' || !(seconds > 0 && seconds <= 3600)) {
        complain("--seconds takes a number of seconds above 0 and at most "
                 "3600, not '" + std::string(v) + "'");
        return kUsage;
      }
      ++i;
      continue;
    }
    if (a == "--sizes") {
      const std::string v = i + 1 < argc ? argv[i + 1] : "";
      if (!parse_sizes(v, &sizes)) {
        complain("--sizes takes up to " + std::to_string(kMaxSizes) +
                 " byte counts from 1 to " + std::to_string(kMaxSize) +
                 ", separated by commas, not '" + v + "'");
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
  // names and widths run parallel to sizes. A column is at least 9 wide and grows for a longer
  // heading: "16777215 B" needs 10.
  long max_size = 0;
  std::vector<std::string> names;
  std::vector<int> widths;
  for (long s : sizes) {
    max_size = s > max_size ? s : max_size;
    names.push_back(size_name(s));
    widths.push_back(names.back().size() > 9 ? static_cast<int>(names.back().size()) : 9);
  }

  std::printf("zyncipher speed: MB/s (1 MB = 10^6 bytes), at least %.2f s per "
              "figure; AES engine %s\n",
              seconds, aes_engine().c_str());
  std::printf("%-20s %-10s %-7s", "cipher", "interface", "op");
  for (size_t s = 0; s < sizes.size(); ++s) {
    std::printf(" %*s", widths[s], names[s].c_str());
  }
  std::printf("\n");
  std::fflush(stdout);
  static Bench bench;  // large: keep it off the stack of small devices
  for (const Cipher *c : chosen) {
    prepare(&bench, *c, max_size);
    const int bs = c->environ()->block_size;
    for (int front = 1; front >= 0; --front) {
      for (int encrypt = 1; encrypt >= 0; --encrypt) {
        std::printf("%-20s %-10s %-7s", c->name, front ? "front end" : "block",
                    encrypt ? "encrypt" : "decrypt");
        for (size_t s = 0; s < sizes.size(); ++s) {
          const int len = static_cast<int>(sizes[s]);
          // Rounds down to whole blocks: with 16-byte blocks, 20 becomes 16 and 5 becomes 0, which
          // prints "-". A block size of 1 keeps the length.
          const int whole = bs > 1 ? len / bs * bs : len;
          if (!front && (c->family == Family::kNull || whole == 0)) {
            std::printf(" %*s", widths[s], "-");
          } else {
            // Done outside the timed call, so that making the ciphertext does not count towards
            // the decrypting figure.
            if (!encrypt) encrypt_message(&bench, len);
            // The front end is credited with the message bytes alone, though it also handles the
            // padding.
            const int counted = front ? len : whole;
            const double t = seconds_per_call(
                [&] {
                  if (front) {
                    front_end_message(&bench, encrypt != 0, len);
                  } else {
                    block_message(&bench, encrypt != 0, whole);
                  }
                },
                seconds);
            // Bytes per call over seconds per call, in millions: 16384 bytes in 100 microseconds
            // give 163.84.
            std::printf(" %*.2f", widths[s], counted / t / 1e6);
          }
          // Shows each figure as soon as it is ready, since the next one takes at least the chosen
          // number of seconds.
          std::fflush(stdout);
        }
        std::printf("\n");
      }
    }
    // Has to come before the next round, where prepare overwrites the contexts with zeros.
    CIPHER_Cleanup(&bench.enc);
    CIPHER_Cleanup(&bench.dec);
    wipe(&bench.aes_enc, sizeof bench.aes_enc);
    wipe(&bench.aes_dec, sizeof bench.aes_dec);
    wipe(bench.ks, sizeof bench.ks);
  }

  // The heading waits for the first matching row, so choosing only the null cipher prints no key
  // setup table at all.
  bool header = false;
  for (const KeySetup &k : kKeySetups) {
    if (!key_setup_chosen(k, chosen)) continue;
    if (!header) {
      std::printf("\nkey setup: microseconds per call\n");
      header = true;
    }
    std::printf("%-13s %-18s", k.name, k.what);
    std::fflush(stdout);
    std::printf(" %9.3f\n", key_setup_seconds(k, seconds) * 1e6);
    std::fflush(stdout);
  }
  return kOk;
}

}  // namespace tool
