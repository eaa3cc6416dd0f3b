// SPDX-License-Identifier: MIT
// Constant time, checked by memcheck.  Every key, IV and data byte is
// marked undefined (VALGRIND_MAKE_MEM_UNDEFINED) before the library gets
// it, so memcheck reports each conditional jump and each memory address
// that the library computes from one: the branches and the table lookups
// through which timing (branch predictors, caches) follows secrets.  The
// reports are counted per exported function; any report fails the run.
//
// Covered: AES (FIPS-197) through the Rijndael interface (rijndael_makeKey
// both directions for 128, 192 and 256 bits, rijndael_cipherInit,
// rijndael_blockEncrypt/Decrypt in ECB, CBC and CFB-1, rijndael_padEncrypt)
// and the lower interface (rijndaelKeySched, rijndaelKeyEncToDec,
// rijndael_Encrypt, rijndael_Decrypt), once per AES engine; DES and triple
// DES (FIPS 46-3, SP 800-67): key setup, single blocks, the word
// transforms, CBC, the parity check and the checked key setups
// (des_check_key_parity, des_set_key_checked, des_set_key and des_key_sched
// with des_check_key set), whose results the harness reads only after the
// calls; the front end with every descriptor.
// Outside: the padding check of decryption, whose result is a decision on
// secret bytes by definition, so rijndael_padDecrypt and a decrypting
// CIPHER_Final are not called (the block decryption under them is the one
// rijndael_blockDecrypt and a decrypting CIPHER_Update run here); and
// des_is_weak_key, which compares with memcmp.
//
// usage: test_constant_time [--only FAMILY[,FAMILY...]] [--engine NAME]...
//                           [--smoke]
//   FAMILY: aes, des, null (default: all three).  NAME: an AES engine,
//   table, aesni, vaes, armce or bitsliced; by default every engine this
//   build and this CPU have except the table engine, which is never
//   constant-time and is checked only when named (to see the check
//   report).  Runs under valgrind --error-exitcode=N; --smoke runs the
//   same calls without memcheck where valgrind cannot run (qemu, sanitizer
//   builds), on every engine by default, and checks only that every round
//   trip comes back.
#if ZYN_CT_MEMCHECK
#include <valgrind/memcheck.h>
#endif
#include <zyncipher/cipher.h>
#include <zyncipher/des.h>
#include <zyncipher/rijndael.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "aes/aes_engine.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/descriptors.hpp"

namespace {

using zyncipher::aes::EngineId;
using zyntest::Descriptor;
using zyntest::Kind;

#if ZYN_CT_MEMCHECK
// Marks n bytes secret: from here on memcheck reports every branch and
// every address made of them or of anything computed from them.
void secret(const void *p, size_t n) { (void)VALGRIND_MAKE_MEM_UNDEFINED(p, n); }
// Bytes the harness itself must read (the round trips' results), after
// the library calls, never during one.
void reveal(const void *p, size_t n) { (void)VALGRIND_MAKE_MEM_DEFINED(p, n); }
unsigned reports() { return VALGRIND_COUNT_ERRORS; }
bool under_memcheck() { return RUNNING_ON_VALGRIND != 0; }
#else
// Built without valgrind's header (cross and sanitizer builds): smoke runs
// only.
void secret(const void *, size_t) {}
void reveal(const void *, size_t) {}
unsigned reports() { return 0; }
bool under_memcheck() { return false; }
#endif

// A fault of the harness, not a report: abort(), so that a run expected
// to report (CTest's WILL_FAIL) fails on it all the same.
[[noreturn]] void harness_fault(const std::string &what) {
  std::fprintf(stderr, "test_constant_time: %s\n", what.c_str());
  std::abort();
}

void expect(bool ok, const std::string &what) {
  if (!ok) harness_fault(what + " failed");
}

// The memcheck reports charged to each function, in order of first call.
class Tally {
 public:
  // Runs calls (of one library function) and charges the reports they
  // caused to name.
  template <class F>
  void run(const std::string &name, F &&calls) {
    const unsigned before = reports();
    calls();
    const unsigned n = reports() - before;
    charged_ += n;
    for (auto &e : rows_) {
      if (e.name == name) {
        e.reports += n;
        return;
      }
    }
    rows_.push_back({name, n});
  }
  // Prints a section's rows (without counts in a smoke run) and starts the
  // next section.
  void print(const std::string &section, bool counted) {
    std::printf("%s\n", section.c_str());
    for (const auto &e : rows_) {
      if (counted) {
        std::printf("  %-52s %6u report%s\n", e.name.c_str(), e.reports,
                    e.reports == 1 ? "" : "s");
      } else {
        std::printf("  %s\n", e.name.c_str());
      }
    }
    rows_.clear();
  }
  unsigned charged() const { return charged_; }

 private:
  struct Row {
    std::string name;
    unsigned reports;
  };
  std::vector<Row> rows_;
  unsigned charged_ = 0;
};

// Small messages keep the run short under memcheck: a few blocks per call
// are enough, as one lookup made of a secret byte is a report.
constexpr size_t kBlocks = 4;            // AES ECB and CBC runs
constexpr int kMessage = 45;             // padded and streamed messages
constexpr int kDesMessage = 29;          // DES CBC: a partial last block
constexpr size_t kData = 16 * kBlocks;   // bytes of data

// The secrets of one group of calls: keys, IV and data from a fixed seed,
// marked secret; plain is a copy of data the harness may read.
struct Secrets {
  uint8_t key[32];
  uint8_t iv[16];
  uint8_t data[kData];
  uint8_t plain[kData];

  explicit Secrets(uint64_t seed) {
    zyntest::Rng rng(seed);
    for (auto &b : key) b = static_cast<uint8_t>(rng.next() >> 56);
    for (auto &b : iv) b = static_cast<uint8_t>(rng.next() >> 56);
    for (auto &b : data) b = static_cast<uint8_t>(rng.next() >> 56);
    std::memcpy(plain, data, sizeof plain);
    secret(key, sizeof key);
    secret(iv, sizeof iv);
    secret(data, sizeof data);
  }
};

// A round trip's result against the plaintext.
void same(const std::string &what, const uint8_t *got, const uint8_t *want,
          size_t n) {
  reveal(got, n);
  if (std::memcmp(got, want, n) != 0) harness_fault(what + ": round trip differs");
}

// The secret parts of a prepared key instance (its key bytes and round
// keys; direction, size and round count are public), marked again for
// every group: a table engine's lookups return defined words.
void secret_key(rijndael_keyState &k) {
  secret(k.keyBytes, sizeof k.keyBytes);
  secret(k.roundKeys, sizeof k.roundKeys);
}

constexpr int kKeyBits[] = {128, 192, 256};

struct Mode {
  int mode;
  const char *name;
  size_t blocks;
};
constexpr Mode kModes[] = {{RIJNDAEL_MODE_ECB, "ECB", kBlocks},
                           {RIJNDAEL_MODE_CBC, "CBC", kBlocks},
                           {RIJNDAEL_MODE_CFB1, "CFB-1", 1}};

void check_rijndael(Tally &t) {
  rijndael_keyState enc[3], dec[3];
  {
    Secrets s(1);
    t.run("rijndael_makeKey (encrypt, decrypt; 128/192/256)", [&] {
      for (int i = 0; i < 3; ++i) {
        expect(rijndael_makeKey(&enc[i], RIJNDAEL_KEY_ENCRYPT, kKeyBits[i], s.key) == 0,
               "rijndael_makeKey");
        expect(rijndael_makeKey(&dec[i], RIJNDAEL_KEY_DECRYPT, kKeyBits[i], s.key) == 0,
               "rijndael_makeKey");
      }
    });
  }

  for (const Mode &m : kModes) {
    Secrets s(2);
    rijndael_cipherState ci;
    t.run("rijndael_cipherInit", [&] {
      expect(rijndael_cipherInit(&ci, m.mode, s.iv) == 1, "rijndael_cipherInit");
    });
    const int bits = static_cast<int>(128 * m.blocks);
    for (int i = 0; i < 3; ++i) {
      uint8_t ct[kData], pt[kData];
      secret_key(enc[i]);
      secret_key(dec[i]);
      // CFB-1 decrypts with the forward transform: an encryption key.
      const rijndael_keyState &dk = m.mode == RIJNDAEL_MODE_CFB1 ? enc[i] : dec[i];
      t.run(std::string("rijndael_blockEncrypt ") + m.name, [&] {
        expect(rijndael_blockEncrypt(&ci, &enc[i], s.data, bits, ct) == bits,
               "rijndael_blockEncrypt");
      });
      t.run(std::string("rijndael_blockDecrypt ") + m.name, [&] {
        expect(rijndael_blockDecrypt(&ci, &dk, ct, bits, pt) == bits,
               "rijndael_blockDecrypt");
      });
      same(std::string("blocks ") + m.name, pt, s.plain, 16 * m.blocks);
    }
  }

  // Padded: encrypted here; rijndael_blockDecrypt undoes it (one call over
  // the whole message is plain CBC), the padding check stays outside.
  for (const Mode &m : kModes) {
    if (m.mode == RIJNDAEL_MODE_CFB1) continue;
    Secrets s(3);
    rijndael_cipherState ci;
    expect(rijndael_cipherInit(&ci, m.mode, s.iv) == 1, "rijndael_cipherInit");
    for (int i = 0; i < 3; ++i) {
      uint8_t ct[kData], pt[kData];
      secret_key(enc[i]);
      secret_key(dec[i]);
      const int len = 16 * (kMessage / 16 + 1);
      t.run(std::string("rijndael_padEncrypt ") + m.name, [&] {
        expect(rijndael_padEncrypt(&ci, &enc[i], s.data, kMessage, ct) == len,
               "rijndael_padEncrypt");
      });
      t.run(std::string("rijndael_blockDecrypt ") + m.name, [&] {
        expect(rijndael_blockDecrypt(&ci, &dec[i], ct, 8 * len, pt) == 8 * len,
               "rijndael_blockDecrypt");
      });
      same(std::string("padded ") + m.name, pt, s.plain, kMessage);
    }
  }
}

// The AES round counts, which every engine serves (the others always run on
// the software engine).
void check_lower(Tally &t) {
  for (int bits : kKeyBits) {
    Secrets s(4);
    const int rounds = bits / 32 + 6;
    rijndael_roundKeys rk, rkd;
    t.run("rijndaelKeySched (10/12/14 rounds)", [&] { rijndaelKeySched(s.key, rk, rounds); });
    std::memcpy(rkd, rk, sizeof rk);
    secret(rkd, sizeof rkd);
    t.run("rijndaelKeyEncToDec", [&] { rijndaelKeyEncToDec(rkd, rounds); });
    secret(rk, sizeof rk);
    secret(rkd, sizeof rkd);
    uint8_t ct[16], pt[16];
    t.run("rijndael_Encrypt", [&] { rijndael_Encrypt(s.data, ct, rk, rounds); });
    t.run("rijndael_Decrypt", [&] { rijndael_Decrypt(ct, pt, rkd, rounds); });
    same("rijndael_Encrypt/Decrypt", pt, s.plain, 16);
  }
}

// One descriptor through the front end: encrypting (Init, one Update of
// kMessage bytes, Final, Cleanup), then decrypting the result with Init and
// Update, which holds back the last block for the padding check of Final:
// that Final stays outside.
void check_frontend(Tally &t, const Descriptor &d) {
  Secrets s(5);
  const std::string name = std::string(d.name) + ": ";
  const uint8_t *key = d.key_len > 0 ? s.key : nullptr;
  const uint8_t *iv = d.iv_len > 0 ? s.iv : nullptr;
  CIPHER_Context ctx;
  std::memset(&ctx, 0, sizeof ctx);
  uint8_t ct[kData + 16], pt[kData + 16];
  int n = 0, m = 0, k = 0;
  t.run(name + "CIPHER_Init, encrypting", [&] {
    expect(CIPHER_Init(&ctx, d.environ(), key, iv, 1) == 1, "CIPHER_Init");
  });
  t.run(name + "CIPHER_Update, encrypting", [&] {
    expect(CIPHER_Update(&ctx, ct, &n, s.data, kMessage) == 1, "CIPHER_Update");
  });
  t.run(name + "CIPHER_Final, encrypting", [&] {
    expect(CIPHER_Final(&ctx, ct + n, &m) == 1, "CIPHER_Final");
  });
  t.run(name + "CIPHER_Init, decrypting", [&] {
    expect(CIPHER_Init(&ctx, d.environ(), key, iv, 0) == 1, "CIPHER_Init");
  });
  t.run(name + "CIPHER_Update, decrypting", [&] {
    expect(CIPHER_Update(&ctx, pt, &k, ct, n + m) == 1, "CIPHER_Update");
  });
  t.run(name + "CIPHER_Cleanup", [&] { expect(CIPHER_Cleanup(&ctx) == 1, "CIPHER_Cleanup"); });
  // Everything but the block held back.
  expect(k == n + m - (d.block_size > 1 ? d.block_size : 0), "the decrypted count");
  same(name + "front end", pt, s.plain, static_cast<size_t>(k));
}

// The parity check and the checked setups on three secret keys: odd
// parity, one byte of even parity, and a weak key of the list.  Their
// results are decisions on the key that go back to the caller, who may
// branch on them; the library must not, so the results are read here only
// after the calls.
void check_des_checked(Tally &t) {
  uint8_t keys[3][8] = {{}, {}, {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}};
  zyntest::Rng rng(8);
  for (auto &b : keys[0]) b = static_cast<uint8_t>(rng.next() >> 56);
  des_set_odd_parity(keys[0]);
  std::memcpy(keys[1], keys[0], 8);
  keys[1][5] ^= 1;
  secret(keys, sizeof keys);
  constexpr int kParity[3] = {1, 0, 1}, kChecked[3] = {0, -1, -2};
  int parity[3], checked[4][3];
  des_schedule ks[4][3] = {};
  t.run("des_check_key_parity", [&] {
    for (int i = 0; i < 3; ++i) parity[i] = des_check_key_parity(keys[i]);
  });
  t.run("des_set_key_checked", [&] {
    for (int i = 0; i < 3; ++i) checked[0][i] = des_set_key_checked(keys[i], ks[0][i]);
  });
  des_check_key = 1;
  t.run("des_set_key, des_key_sched (des_check_key 1)", [&] {
    for (int i = 0; i < 3; ++i) {
      checked[1][i] = des_set_key(keys[i], ks[1][i]);
      checked[2][i] = des_key_sched(keys[i], ks[2][i]);
    }
  });
  des_check_key = 0;
  des_set_key_unchecked(keys[0], ks[3][0]);
  reveal(parity, sizeof parity);
  reveal(checked, sizeof checked);
  reveal(ks, sizeof ks);
  for (int i = 0; i < 3; ++i) {
    expect(parity[i] == kParity[i], "des_check_key_parity of key " + std::to_string(i));
    for (int f = 0; f < 3; ++f) {
      expect(checked[f][i] == kChecked[i], "checked setup " + std::to_string(f) + " of key " +
                                               std::to_string(i));
      // The accepted key's schedule; the refused ones leave theirs zero.
      expect(std::memcmp(ks[f][i], i == 0 ? ks[3][0] : ks[3][1], sizeof ks[f][i]) == 0,
             "schedule of checked setup " + std::to_string(f) + ", key " + std::to_string(i));
    }
  }
}

void check_des(Tally &t) {
  expect(des_check_key == 0, "des_check_key is 0 at load");
  des_schedule ks[3];
  {
    Secrets s(6);
    t.run("des_set_key_unchecked", [&] {
      for (int i = 0; i < 3; ++i) des_set_key_unchecked(s.key + 8 * i, ks[i]);
    });
    uint8_t fixed[8];
    memcpy(fixed, s.key, sizeof fixed);
    t.run("des_set_odd_parity, des_fixup_key_parity", [&] {
      des_set_odd_parity(fixed);
      des_fixup_key_parity(fixed);
    });
    // With des_check_key 0 both are des_set_key_unchecked.
    des_schedule ks2;
    t.run("des_set_key, des_key_sched (des_check_key 0)", [&] {
      expect(des_set_key(s.key, ks2) == 0, "des_set_key");
      expect(des_key_sched(s.key, ks2) == 0, "des_key_sched");
    });
  }
  check_des_checked(t);
  Secrets s(7);
  secret(ks, sizeof ks);  // again: a table's lookups return defined words
  uint8_t ct[kData], pt[kData];
  t.run("des_ecb_encrypt (both directions)", [&] {
    des_ecb_encrypt(s.data, ct, ks[0], 1);
    des_ecb_encrypt(ct, pt, ks[0], 0);
  });
  same("des_ecb_encrypt", pt, s.plain, 8);

  uint32_t w[2], want[2];
  std::memcpy(w, s.data, sizeof w);
  std::memcpy(want, s.plain, sizeof want);
  t.run("des_encrypt (both directions)", [&] {
    des_encrypt(w, ks[0], 1);
    des_encrypt(w, ks[0], 0);
  });
  same("des_encrypt", reinterpret_cast<const uint8_t *>(w),
       reinterpret_cast<const uint8_t *>(want), sizeof w);
  std::memcpy(w, s.data + 8, sizeof w);
  t.run("des_encrypt2 (both directions)", [&] {
    des_encrypt2(w, ks[0], 1);
    des_encrypt2(w, ks[0], 0);
  });
  std::memcpy(w, s.data, sizeof w);
  t.run("des_encrypt3, des_decrypt3", [&] {
    des_encrypt3(w, ks[0], ks[1], ks[2]);
    des_decrypt3(w, ks[0], ks[1], ks[2]);
  });
  same("des_encrypt3/des_decrypt3", reinterpret_cast<const uint8_t *>(w),
       reinterpret_cast<const uint8_t *>(want), sizeof w);

  // CBC over a partial last block; each direction from its own copy of the
  // IV (the routines leave the last ciphertext block in it).
  des_block iv;
  std::memcpy(iv, s.iv, 8);
  t.run("des_ncbc_encrypt (both directions)", [&] {
    des_ncbc_encrypt(s.data, ct, kDesMessage, ks[0], iv, 1);
    std::memcpy(iv, s.iv, 8);
    des_ncbc_encrypt(ct, pt, kDesMessage, ks[0], iv, 0);
  });
  same("des_ncbc_encrypt", pt, s.plain, kDesMessage);
  std::memcpy(iv, s.iv, 8);
  t.run("des_ede3_cbc_encrypt (both directions)", [&] {
    des_ede3_cbc_encrypt(s.data, ct, kDesMessage, ks[0], ks[1], ks[2], iv, 1);
    std::memcpy(iv, s.iv, 8);
    des_ede3_cbc_encrypt(ct, pt, kDesMessage, ks[0], ks[1], ks[2], iv, 0);
  });
  same("des_ede3_cbc_encrypt", pt, s.plain, kDesMessage);
}

using EngineName = zyncipher::aes::EngineFacts;
constexpr const auto &kEngines = zyncipher::aes::kEngineList;

[[noreturn]] void usage(const std::string &why) {
  std::string names;
  for (const auto &n : kEngines) names += std::string(names.empty() ? "" : "|") + n.name;
  harness_fault(why + "\nusage: test_constant_time [--only aes,des,null] [--engine " + names +
                "]... [--smoke]");
}

}  // namespace

int main(int argc, char **argv) {
  bool aes = true, des = true, null = true, smoke = false;
  std::vector<const EngineName *> engines;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--smoke") {
      smoke = true;
    } else if (a == "--only" && i + 1 < argc) {
      const std::string list = std::string(",") + argv[++i] + ",";
      aes = list.find(",aes,") != std::string::npos;
      des = list.find(",des,") != std::string::npos;
      null = list.find(",null,") != std::string::npos;
      if (!aes && !des && !null) usage("no family in --only " + list);
    } else if (a == "--engine" && i + 1 < argc) {
      const std::string e = argv[++i];
      const EngineName *found = nullptr;
      for (const auto &n : kEngines) {
        if (e == n.name) found = &n;
      }
      if (found == nullptr) usage("unknown engine " + e);
      if (zyncipher::aes::engine_record(found->id) == nullptr) {
        harness_fault("engine " + e + " is not in this build or on this CPU");
      }
      engines.push_back(found);
    } else {
      usage("bad argument " + a);
    }
  }
  if (!smoke && !under_memcheck()) {
    harness_fault(
        "not under memcheck: run valgrind --error-exitcode=97 "
        "test_constant_time (install valgrind), or --smoke for a run without it");
  }
  if (engines.empty()) {
    for (const auto &n : kEngines) {
      if ((smoke || n.id != EngineId::kTable) &&
          zyncipher::aes::engine_record(n.id) != nullptr) {
        engines.push_back(&n);
      }
    }
  }

  Tally t;
  if (aes) {
    if (engines.empty()) {
      std::printf("AES: no engine to check here (the table engine only when named)\n");
    }
    for (const EngineName *e : engines) {
      expect(zyncipher::aes::force_engine(e->id), std::string("force_engine ") + e->name);
      check_rijndael(t);
      check_lower(t);
      for (const Descriptor &d : zyntest::kDescriptors) {
        if (d.kind == Kind::aes_cbc || d.kind == Kind::aes_ecb || d.kind == Kind::aes_chained) {
          check_frontend(t, d);
        }
      }
      expect(zyncipher::aes::force_engine(EngineId::kAutomatic), "force_engine automatic");
      t.print(std::string("AES, engine ") + e->name, !smoke);
    }
  }
  if (des) {
    check_des(t);
    for (const Descriptor &d : zyntest::kDescriptors) {
      if (d.kind == Kind::des || d.kind == Kind::des3) check_frontend(t, d);
    }
    t.print("DES and triple DES", !smoke);
  }
  if (null) {
    for (const Descriptor &d : zyntest::kDescriptors) {
      if (d.kind == Kind::null) check_frontend(t, d);
    }
    t.print("null cipher", !smoke);
  }

  if (smoke) {
    std::printf("smoke run without memcheck: every round trip came back\n");
    return 0;
  }
  const unsigned total = reports();
  if (total != t.charged()) {
    std::printf("outside the library calls (the harness): %u reports\n", total - t.charged());
  }
  if (total != 0) {
    std::printf("FAIL: %u memcheck reports: branches or addresses made of secret bytes "
                "(valgrind lists each one above, with its origin)\n",
                total);
    return 1;
  }
  std::printf("constant time: no branch and no address made of a secret byte\n");
  return 0;
}
