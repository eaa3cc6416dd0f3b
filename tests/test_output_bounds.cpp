// SPDX-License-Identifier: MIT
// Exact bounds: every routine writes exactly the bytes its interface says.
// Each call runs twice on a buffer with 32 canary bytes on either side,
// once filled with 0x00 and once with 0xff; a byte that differs between
// the runs was not written, a byte that agrees was.  The written set must
// be exactly the documented range, for lengths 0 to 64.
#include <gtest/gtest.h>
#include <zyncipher/cipher.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/bytes.hpp"
#include "tests/support/descriptors.hpp"
#include "tests/support/stream.hpp"

namespace {

using zyntest::Bytes;
using zyntest::Rng;
constexpr size_t kGuard = 32;

// Runs f(p) with p at offset kGuard of a room + 2 * kGuard buffer, twice;
// returns "" when exactly bytes [0, expect) of the room were written.
std::string check_written(size_t room, size_t expect,
                          const std::function<void(uint8_t *)> &f) {
  Bytes a(room + 2 * kGuard, 0x00), b(room + 2 * kGuard, 0xff);
  f(a.data() + kGuard);
  f(b.data() + kGuard);
  for (size_t i = 0; i < a.size(); ++i) {
    const bool written = a[i] == b[i];
    const bool allowed = i >= kGuard && i < kGuard + expect;
    if (written != allowed) {
      const long at = static_cast<long>(i) - static_cast<long>(kGuard);
      return std::string(written ? "wrote" : "did not write") + " byte " +
             std::to_string(at) + " (expected bytes 0.." + std::to_string(expect) + ")";
    }
  }
  return "";
}

size_t up8(size_t n) { return (n + 7) / 8 * 8; }

const Bytes kKey = Rng(1).bytes(32), kIv = Rng(2).bytes(16);

// One message: a 3-byte update (so that the update under test starts with
// bytes buffered), the update under test with the rest, and the final.
void stream_once(const CIPHER_Environ *env, int dir, const Bytes &in,
                 uint8_t *update_out, uint8_t *final_out, int counts[2]) {
  CIPHER_Context ctx;
  std::memset(&ctx, 0, sizeof ctx);
  CIPHER_Init(&ctx, env, kKey.data(), kIv.data(), dir);
  const int first = in.size() < 3 ? 0 : 3;
  uint8_t scratch[3 + 16];
  int n = 0;
  CIPHER_Update(&ctx, scratch, &n, in.data(), first);
  CIPHER_Update(&ctx, update_out, &counts[0], in.data() + first,
                static_cast<int>(in.size()) - first);
  CIPHER_Final(&ctx, final_out, &counts[1]);
}

// Encrypting a message of 0 to 64 bytes, and decrypting its ciphertext:
// each update writes exactly its count (at most inl + bs - 1), the final
// exactly its count (at most bs).
TEST(OutputBounds, StreamingUpdateAndFinal) {
  for (size_t e = 0; e < std::size(zyntest::kDescriptors); ++e) {
    const zyntest::Descriptor &d = zyntest::kDescriptors[e];
    const CIPHER_Environ *env = d.environ();
    const size_t bs = static_cast<size_t>(env->block_size);
    for (int dir = 0; dir < 2; ++dir) {
      for (size_t len = 0; len <= 64; ++len) {
        const Bytes msg = Rng(len).bytes(len);
        const Bytes in = dir ? msg : zyntest::stream(env, kKey.data(), kIv.data(), 1, msg).out;
        const size_t rest = in.size() < 3 ? in.size() : in.size() - 3;
        const size_t room = rest + bs - 1;
        Bytes update_scratch(room + 1), final_scratch(bs);
        int counts[2] = {-1, -1};
        stream_once(env, dir, in, update_scratch.data(), final_scratch.data(), counts);
        ASSERT_GE(counts[0], 0);
        ASSERT_GE(counts[1], 0);
        const size_t upd = static_cast<size_t>(counts[0]), fin = static_cast<size_t>(counts[1]);
        EXPECT_LE(upd, room);
        EXPECT_LE(fin, bs);
        int c[2];
        EXPECT_EQ(check_written(room, upd, [&](uint8_t *p) {
                    stream_once(env, dir, in, p, final_scratch.data(), c);
                  }), "")
            << "case " << e << " (" << d.name << "), direction " << dir << ", message "
            << len << " bytes: CIPHER_Update";
        EXPECT_EQ(check_written(bs, fin, [&](uint8_t *p) {
                    stream_once(env, dir, in, update_scratch.data(), p, c);
                  }), "")
            << "case " << e << " (" << d.name << "), direction " << dir << ", message "
            << len << " bytes: CIPHER_Final";
      }
    }
  }
}

TEST(OutputBounds, RijndaelBlockModes) {
  for (int mode : {RIJNDAEL_MODE_ECB, RIJNDAEL_MODE_CBC, RIJNDAEL_MODE_CFB1}) {
    for (int bits : {128, 192, 256}) {
      rijndael_keyState ek, dk;
      rijndael_cipherState cs;
      rijndael_makeKey(&ek, 0, bits, kKey.data());
      rijndael_makeKey(&dk, mode == RIJNDAEL_MODE_CFB1 ? 0 : 1, bits, kKey.data());
      rijndael_cipherInit(&cs, mode, kIv.data());
      for (size_t len = 0; len <= 64; ++len) {
        const Bytes in = Rng(len).bytes(len);
        for (int extra : {0, 5}) {  // a length in bits beyond whole bytes
          const int nbits = static_cast<int>(8 * len) + (len > 0 ? -extra : 0);
          const size_t want = 16 * (static_cast<size_t>(nbits > 0 ? nbits : 0) / 128);
          EXPECT_EQ(check_written(len, want, [&](uint8_t *p) {
                      rijndael_blockEncrypt(&cs, &ek, in.data(), nbits, p);
                    }), "")
              << "mode " << mode << ", key bits " << bits << ", encrypt " << nbits << " bits";
          EXPECT_EQ(check_written(len, want, [&](uint8_t *p) {
                      rijndael_blockDecrypt(&cs, &dk, in.data(), nbits, p);
                    }), "")
              << "mode " << mode << ", key bits " << bits << ", decrypt " << nbits << " bits";
        }
      }
    }
  }
}

TEST(OutputBounds, RijndaelPaddedModes) {
  for (int mode : {RIJNDAEL_MODE_ECB, RIJNDAEL_MODE_CBC}) {
    rijndael_keyState ek, dk;
    rijndael_cipherState cs;
    rijndael_makeKey(&ek, 0, 128, kKey.data());
    rijndael_makeKey(&dk, 1, 128, kKey.data());
    rijndael_cipherInit(&cs, mode, kIv.data());
    for (size_t len = 0; len <= 64; ++len) {
      const Bytes in = Rng(len).bytes(len);
      const size_t padded = len == 0 ? 0 : (len / 16 + 1) * 16;
      EXPECT_EQ(check_written(padded, padded, [&](uint8_t *p) {
                  rijndael_padEncrypt(&cs, &ek, in.data(), static_cast<int>(len), p);
                }), "")
          << "mode " << mode << ", padEncrypt of " << len << " bytes";
      // Its own ciphertext decrypts to exactly len bytes.
      Bytes ct(padded + 16);
      rijndael_padEncrypt(&cs, &ek, in.data(), static_cast<int>(len), ct.data());
      EXPECT_EQ(check_written(padded, len, [&](uint8_t *p) {
                  rijndael_padDecrypt(&cs, &dk, ct.data(), static_cast<int>(padded), p);
                }), "")
          << "mode " << mode << ", padDecrypt of " << padded << " bytes";
      // Arbitrary input of len bytes: nothing for a bad length, every block
      // but the last for bad padding, the plaintext length on success.
      const int r = rijndael_padDecrypt(&cs, &dk, in.data(), static_cast<int>(len), Bytes(len + 1).data());
      size_t want = r > 0 ? static_cast<size_t>(r) : 0;
      if (r == RIJNDAEL_ERR_DATA && len % 16 == 0) want = len - 16;
      EXPECT_EQ(check_written(len, want, [&](uint8_t *p) {
                  rijndael_padDecrypt(&cs, &dk, in.data(), static_cast<int>(len), p);
                }), "")
          << "mode " << mode << ", padDecrypt of " << len << " arbitrary bytes (result " << r << ")";
    }
  }
}

TEST(OutputBounds, DesCbcModes) {
  des_schedule ks[3];
  for (int i = 0; i < 3; ++i) des_set_key_unchecked(kKey.data() + 8 * i, ks[i]);
  for (int triple = 0; triple < 2; ++triple) {
    for (size_t len = 0; len <= 64; ++len) {
      const Bytes in = Rng(len).bytes(up8(len));
      for (int enc = 0; enc < 2; ++enc) {
        const size_t want = enc ? up8(len) : len;
        EXPECT_EQ(check_written(up8(len), want, [&](uint8_t *p) {
                    des_block iv;
                    std::memcpy(iv, kIv.data(), 8);
                    if (triple) {
                      des_ede3_cbc_encrypt(in.data(), p, static_cast<int32_t>(len), ks[0], ks[1], ks[2], iv, enc);
                    } else {
                      des_ncbc_encrypt(in.data(), p, static_cast<int32_t>(len), ks[0], iv, enc);
                    }
                  }), "")
            << (triple ? "des_ede3_cbc_encrypt" : "des_ncbc_encrypt") << ", direction " << enc
            << ", length " << len;
      }
    }
  }
}

// The routines of fixed output: each writes exactly its output (a block,
// a key, a schedule without its reserved words, a record, round keys 0 to
// R) and nothing around it.  Each routine copies the buffer into a record
// of its own type, runs, and copies the record back.
TEST(OutputBounds, FixedSizeOutputs) {
  const Bytes blk = Rng(9).bytes(16);
  des_schedule ks;
  des_set_key_unchecked(kKey.data(), ks);
  des_block odd;
  std::memcpy(odd, kKey.data(), 8);
  des_set_odd_parity(odd);
  // A DES key setup: words 0..31 of the schedule, never the reserved 32..47.
  auto setup = [&](int (*run)(const uint8_t *, uint32_t *)) {
    return [&odd, run](uint8_t *p) {
      des_schedule tmp;
      std::memcpy(tmp, p, sizeof tmp);
      (void)run(odd, tmp);
      std::memcpy(p, tmp, sizeof tmp);
    };
  };
  // A word transform: exactly its two words, from the same input in both
  // runs.
  auto words = [&](void (*run)(uint32_t *, const uint32_t *)) {
    return [&ks, run](uint8_t *p) {
      uint32_t w[4];
      std::memcpy(w, p, sizeof w);
      w[0] = 0x01234567u;
      w[1] = 0x89abcdefu;
      run(w, ks);
      std::memcpy(p, w, sizeof w);
    };
  };
  struct Case {
    std::string src;
    size_t room, written;
    std::function<void(uint8_t *)> run;
  };
  std::vector<Case> cases = {
      {"des_ecb_encrypt", 8, 8, [&](uint8_t *p) { des_ecb_encrypt(blk.data(), p, ks, 1); }},
      {"des_set_key_unchecked", sizeof(des_schedule), 32 * 4,
       setup([](const uint8_t *k, uint32_t *s) { des_set_key_unchecked(k, s); return 0; })},
      {"des_set_key_checked", sizeof(des_schedule), 32 * 4, setup(des_set_key_checked)},
      {"des_set_key", sizeof(des_schedule), 32 * 4, setup(des_set_key)},
      {"des_key_sched", sizeof(des_schedule), 32 * 4, setup(des_key_sched)},
      {"des_set_odd_parity", 8, 8,
       [&](uint8_t *p) {
         std::memcpy(p, kKey.data(), 8);
         des_set_odd_parity(p);
       }},
      {"des_fixup_key_parity", 8, 8,
       [&](uint8_t *p) {
         std::memcpy(p, kKey.data(), 8);
         des_fixup_key_parity(p);
       }},
      {"des_encrypt", 16, 8, words([](uint32_t *w, const uint32_t *k) { des_encrypt(w, k, 1); })},
      {"des_encrypt2", 16, 8, words([](uint32_t *w, const uint32_t *k) { des_encrypt2(w, k, 0); })},
      {"des_encrypt3", 16, 8,
       words([](uint32_t *w, const uint32_t *k) { des_encrypt3(w, k, k, k); })},
      {"des_decrypt3", 16, 8,
       words([](uint32_t *w, const uint32_t *k) { des_decrypt3(w, k, k, k); })},
      {"rijndael_cipherInit", sizeof(rijndael_cipherState), sizeof(rijndael_cipherState),
       [&](uint8_t *p) {
         rijndael_cipherState c;
         std::memcpy(&c, p, sizeof c);
         rijndael_cipherInit(&c, RIJNDAEL_MODE_CBC, kIv.data());
         std::memcpy(p, &c, sizeof c);
       }},
  };
  // The round-key routines write round keys 0 to R and nothing behind them
  // (rijndaelKeyEncToDec converts in place); the block transforms one block.
  rijndael_roundKeys rk[3];
  for (int r = 0; r < 3; ++r) {
    const int rounds = 10 + 2 * r;
    rijndaelKeySched(kKey.data(), rk[r], rounds);
    const size_t used = 16 * static_cast<size_t>(rounds + 1);
    const std::string at = ", " + std::to_string(rounds) + " rounds";
    cases.push_back({"rijndaelKeySched" + at, sizeof(rijndael_roundKeys), used,
                     [rounds](uint8_t *p) {
                       rijndael_roundKeys tmp;
                       std::memcpy(tmp, p, sizeof tmp);
                       rijndaelKeySched(kKey.data(), tmp, rounds);
                       std::memcpy(p, tmp, sizeof tmp);
                     }});
    cases.push_back({"rijndaelKeyEncToDec" + at, sizeof(rijndael_roundKeys), used,
                     [rounds](uint8_t *p) {
                       rijndael_roundKeys tmp;
                       std::memcpy(tmp, p, sizeof tmp);
                       rijndaelKeySched(kKey.data(), tmp, rounds);
                       rijndaelKeyEncToDec(tmp, rounds);
                       std::memcpy(p, tmp, sizeof tmp);
                     }});
    cases.push_back({"rijndael_Encrypt" + at, 16, 16, [&blk, &rk, r, rounds](uint8_t *p) {
                       rijndael_Encrypt(blk.data(), p, rk[r], rounds);
                     }});
    cases.push_back({"rijndael_Decrypt" + at, 16, 16, [&blk, &rk, r, rounds](uint8_t *p) {
                       rijndael_Decrypt(blk.data(), p, rk[r], rounds);
                     }});
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(check_written(cases[i].room, cases[i].written, cases[i].run), "")
        << "case " << i << " (" << cases[i].src << ")";
  }
}

// rijndael_makeKey leaves the key bytes behind the key and the round keys
// behind round key R alone.  (The padding bytes of the record may be
// written or not, so only these two ranges are checked.)
TEST(OutputBounds, MakeKeyLeavesTheTails) {
  for (int rounds : {10, 12, 14}) {
    for (int dir = 0; dir < 2; ++dir) {
      const int bits = 32 * (rounds - 6);
      Bytes a(sizeof(rijndael_keyState), 0x00), b(sizeof(rijndael_keyState), 0xff);
      for (Bytes *v : {&a, &b}) {
        rijndael_keyState k;
        std::memcpy(&k, v->data(), sizeof k);
        rijndael_makeKey(&k, dir, bits, kKey.data());
        std::memcpy(v->data(), &k, sizeof k);
      }
      const size_t kb = offsetof(rijndael_keyState, keyBytes);
      const size_t rk0 = offsetof(rijndael_keyState, roundKeys);
      for (size_t i = 0; i < a.size(); ++i) {
        const bool key_tail = i >= kb + static_cast<size_t>(bits / 8) && i < kb + RIJNDAEL_MAX_KEY_BYTES;
        const bool rk_tail = i >= rk0 + 16 * static_cast<size_t>(rounds + 1);
        if (key_tail || rk_tail) {
          EXPECT_NE(a[i], b[i]) << "rijndael_makeKey, " << bits << " bits, direction " << dir
                                << ": wrote byte " << i << " of the record";
        }
      }
    }
  }
}

}  // namespace
