// SPDX-License-Identifier: MIT
// Streaming front end: which bytes reach which block-operation call, the
// padding rules, CIPHER_Init's binding rules, CIPHER_Cleanup's wipe, the
// descriptor records, and the null cipher.  The recording descriptor
// (support/spy.hpp, here copying its input) shows exactly how the front
// end groups blocks.
#include <gtest/gtest.h>
#include <zyncipher/cipher.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/descriptors.hpp"
#include "tests/support/spy.hpp"
#include "tests/support/stream.hpp"

namespace {

using zyntest::Bytes;
using zyntest::cat;
using zyntest::spy_environ;
using zyntest::spy_log;

// Message byte i has value i + 1 (never a plausible pad byte run).
Bytes message(int n) {
  Bytes m(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) m[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);
  return m;
}

Bytes seg(const Bytes &m, int from, int to) {
  return Bytes(m.begin() + from, m.begin() + to);
}

Bytes pad(int value, int count) {
  return Bytes(static_cast<size_t>(count), static_cast<uint8_t>(value));
}

// The recording descriptor with a block operation that copies: the output
// is the input, so every byte can be followed through the front end.
void reset_spy() {
  zyntest::spy_reset();
  spy_log().copy = true;
}

class FrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_spy();
    memset(&ctx, 0xa5, sizeof ctx);  // callers' memory is not zeroed
  }
  CIPHER_Context ctx;
};

// --- grouping of block-operation calls ------------------------------------

struct Call {
  int from, to;  // message bytes [from, to)
  int pad;       // followed by this many bytes of value pad (encrypt final)
};

struct GroupingCase {
  int bs;
  int encrypt;
  std::vector<int> updates;          // update sizes, in order
  std::vector<int> update_counts;    // output count of each update
  std::vector<Call> calls;           // every process call, in order
  int final_count;                   // output count of the final
  const char *src;
};

const GroupingCase kGrouping[] = {
    {16, 1, {40}, {32}, {{0, 32, 0}, {32, 40, 8}}, 16, "encrypt 40"},
    {16, 1, {10, 30}, {0, 32}, {{0, 16, 0}, {16, 32, 0}, {32, 40, 8}}, 16,
     "encrypt 10+30"},
    {16, 1, {32}, {32}, {{0, 32, 0}, {32, 32, 16}}, 16, "encrypt 32"},
    {16, 1, {}, {}, {{0, 0, 16}}, 16, "encrypt, final only"},
    {16, 1, {0, 5, 0}, {0, 0, 0}, {{0, 5, 11}}, 16, "encrypt with empty updates"},
    {16, 0, {48}, {32}, {{0, 32, 0}, {32, 48, 0}}, 0, "decrypt 48"},
    {16, 0, {16, 32}, {0, 32}, {{0, 16, 0}, {16, 32, 0}, {32, 48, 0}}, 0,
     "decrypt 16+32"},
    {16, 0, {20, 28}, {16, 16}, {{0, 16, 0}, {16, 32, 0}, {32, 48, 0}}, 0,
     "decrypt 20+28"},
    {16, 0, {8, 8}, {0, 0}, {{0, 16, 0}}, 0, "decrypt 8+8"},
    {16, 0, {16, 16, 16}, {0, 16, 16}, {{0, 16, 0}, {16, 32, 0}, {32, 48, 0}},
     0, "decrypt 16+16+16"},
    {16, 0, {16, 0, 32}, {0, 0, 32}, {{0, 16, 0}, {16, 32, 0}, {32, 48, 0}}, 0,
     "decrypt, empty update keeps the held block"},
    {16, 0, {33, 15}, {32, 0}, {{0, 32, 0}, {32, 48, 0}}, 0, "decrypt 33+15"},
    {8, 1, {8}, {8}, {{0, 8, 0}, {8, 8, 8}}, 8, "DES size: 8 bytes gain a block"},
    {8, 1, {3, 5, 13}, {0, 8, 8}, {{0, 8, 0}, {8, 16, 0}, {16, 21, 3}}, 8,
     "DES size: 3+5+13"},
    {8, 0, {7, 9, 8}, {0, 8, 8}, {{0, 8, 0}, {8, 16, 0}, {16, 24, 0}}, 0,
     "DES size: decrypt 7+9+8"},
    {1, 1, {5, 0, 3}, {5, 0, 3}, {{0, 5, 0}, {5, 8, 0}}, 0, "bs 1 encrypt"},
    {1, 0, {5, 0, 3}, {5, 0, 3}, {{0, 5, 0}, {5, 8, 0}}, 0, "bs 1 decrypt"},
};

TEST_F(FrontEnd, GroupsBlocksIntoCallsExactly) {
  int index = 0;
  for (const auto &c : kGrouping) {
    SCOPED_TRACE(std::string("case ") + std::to_string(index++) + ": " + c.src);
    reset_spy();
    int total = 0;
    for (int u : c.updates) total += u;
    // Decrypt streams are whole blocks; their last block is a full block
    // of padding, so the final strips it all.
    Bytes m = message(total);
    if (!c.encrypt && c.bs > 1) {
      for (int i = total - c.bs; i < total; ++i) {
        m[static_cast<size_t>(i)] = static_cast<uint8_t>(c.bs);
      }
    }
    ASSERT_EQ(CIPHER_Init(&ctx, spy_environ(c.bs), nullptr, nullptr, c.encrypt), 1);
    Bytes out(static_cast<size_t>(total + 2 * c.bs));
    int off = 0, pos = 0;
    for (size_t i = 0; i < c.updates.size(); ++i) {
      int n = -1;
      ASSERT_EQ(CIPHER_Update(&ctx, out.data() + off, &n, m.data() + pos,
                              c.updates[i]), 1);
      EXPECT_EQ(n, c.update_counts[i]) << "update " << i;
      pos += c.updates[i];
      off += n;
    }
    int fin = -1;
    ASSERT_EQ(CIPHER_Final(&ctx, out.data() + off, &fin), 1);
    EXPECT_EQ(fin, c.final_count);

    ASSERT_EQ(spy_log().calls.size(), c.calls.size());
    Bytes all;
    for (size_t i = 0; i < c.calls.size(); ++i) {
      const Call &e = c.calls[i];
      const Bytes want = cat(seg(m, e.from, e.to), pad(e.pad, e.pad));
      EXPECT_EQ(spy_log().calls[i].in, want) << "call " << i;
      all = cat(all, want);
    }
    if (c.encrypt) {
      EXPECT_EQ(Bytes(out.begin(), out.begin() + off + fin), all);
    } else {
      const int plain = total - (c.bs > 1 ? c.bs : 0);
      EXPECT_EQ(off + fin, plain);
      EXPECT_EQ(Bytes(out.begin(), out.begin() + off + fin), seg(m, 0, plain));
    }
  }
}

// The final block is built and transformed in partial_block: in place when
// decrypting, from partial_block when encrypting.
TEST_F(FrontEnd, FinalTransformsInPartialBlock) {
  uint8_t out[64];
  int n;
  Bytes m = message(20);
  ASSERT_EQ(CIPHER_Init(&ctx, spy_environ(16), nullptr, nullptr, 1), 1);
  ASSERT_EQ(CIPHER_Update(&ctx, out, &n, m.data(), 20), 1);
  ASSERT_EQ(CIPHER_Final(&ctx, out + n, &n), 1);
  ASSERT_EQ(spy_log().calls.size(), 2u);
  EXPECT_FALSE(spy_log().calls[0].from_partial);
  EXPECT_TRUE(spy_log().calls[1].from_partial);
  EXPECT_FALSE(spy_log().calls[1].in_place);

  reset_spy();
  Bytes c = cat(message(12), pad(4, 4));
  ASSERT_EQ(CIPHER_Init(&ctx, spy_environ(16), nullptr, nullptr, 0), 1);
  ASSERT_EQ(CIPHER_Update(&ctx, out, &n, c.data(), 16), 1);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(spy_log().calls.empty());
  ASSERT_EQ(CIPHER_Final(&ctx, out, &n), 1);
  EXPECT_EQ(n, 12);
  ASSERT_EQ(spy_log().calls.size(), 1u);
  EXPECT_TRUE(spy_log().calls[0].from_partial);
  EXPECT_TRUE(spy_log().calls[0].in_place);
  EXPECT_EQ(ctx.buffered, 0);
  int again = -1;
  EXPECT_EQ(CIPHER_Final(&ctx, out, &again), 0);  // nothing held any more
  EXPECT_EQ(again, 0);
}

// Updates that split every way give the same calls' concatenation; each
// update writes at most inl + bs - 1 bytes.
TEST_F(FrontEnd, AnySplitGivesSameStreamWithinOutputBound) {
  for (int bs : {1, 8, 16}) {
    for (int enc : {1, 0}) {
      for (int len = 0; len <= 3 * bs; ++len) {
        for (int cut = 0; cut <= len; ++cut) {
          SCOPED_TRACE("bs " + std::to_string(bs) + " enc " + std::to_string(enc) +
                       " len " + std::to_string(len) + " cut " + std::to_string(cut));
          reset_spy();
          Bytes m = message(len);
          if (!enc && bs > 1) {
            // A valid padded stream for decryption: append a full pad block.
            m = cat(seg(m, 0, len - len % bs), pad(bs, bs));
          }
          const int total = static_cast<int>(m.size());
          const int c = cut > total ? total : cut;
          ASSERT_EQ(CIPHER_Init(&ctx, spy_environ(bs), nullptr, nullptr, enc), 1);
          Bytes out(static_cast<size_t>(total + 2 * bs), 0xee);
          int n1, n2, n3;
          ASSERT_EQ(CIPHER_Update(&ctx, out.data(), &n1, m.data(), c), 1);
          EXPECT_LE(n1, c + bs - 1);
          ASSERT_EQ(CIPHER_Update(&ctx, out.data() + n1, &n2, m.data() + c, total - c), 1);
          EXPECT_LE(n2, total - c + bs - 1);
          ASSERT_EQ(CIPHER_Final(&ctx, out.data() + n1 + n2, &n3), 1);
          EXPECT_LE(n3, bs);
          const int produced = n1 + n2 + n3;
          if (enc) {
            const Bytes want =
                bs == 1 ? m : cat(m, pad(bs - total % bs, bs - total % bs));
            EXPECT_EQ(Bytes(out.begin(), out.begin() + produced), want);
          } else {
            const int plain = bs == 1 ? total : total - bs;
            EXPECT_EQ(Bytes(out.begin(), out.begin() + produced), seg(m, 0, plain));
          }
        }
      }
    }
  }
}

// --- padding checks of CIPHER_Final ---------------------------------------

struct PadCase {
  Bytes last_block;  // what the held block decrypts to
  int ok;
  int count;
  const char *src;
};

TEST_F(FrontEnd, DecryptFinalChecksPadding) {
  const PadCase cases[] = {
      {cat(message(15), pad(1, 1)), 1, 15, "pad 01"},
      {cat(message(8), pad(8, 8)), 1, 8, "pad 08 x8"},
      {pad(16, 16), 1, 0, "a whole block of 16s"},
      {cat(message(15), pad(0, 1)), 0, 0, "last byte 0 is not padding"},
      {cat(message(15), pad(17, 1)), 0, 0, "last byte 17"},
      {cat(message(15), pad(255, 1)), 0, 0, "last byte 255"},
      {cat(cat(message(13), pad(4, 1)), pad(3, 2)), 0, 0, "03 with 04 before it"},
      {cat(cat(message(12), Bytes{4, 4, 5}), Bytes{4}), 0, 0, "04 04 05 04"},
      {cat(cat(message(1), Bytes{15}), pad(16, 14)), 0, 0, "16 x15 after 0f"},
  };
  int index = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("case ") + std::to_string(index++) + ": " + c.src);
    ASSERT_EQ(CIPHER_Init(&ctx, spy_environ(16), nullptr, nullptr, 0), 1);
    uint8_t out[32];
    memset(out, 0xee, sizeof out);
    int n = -1;
    ASSERT_EQ(CIPHER_Update(&ctx, out, &n, c.last_block.data(), 16), 1);
    EXPECT_EQ(CIPHER_Final(&ctx, out, &n), c.ok);
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(Bytes(out, out + n), seg(c.last_block, 0, c.count));
    if (!c.ok) {
      EXPECT_EQ(out[0], 0xee) << "failed final wrote output";
    }
  }
}

// Every pad length of both block sizes, and each padding byte but the last
// changed in turn: Final strips exactly the valid padding and refuses the
// rest, whatever byte of which word the change lands in.
TEST_F(FrontEnd, DecryptFinalChecksEveryPaddingByte) {
  for (int bs : {8, 16}) {
    for (int n = 0; n <= bs + 1; ++n) {
      const int first = bs - n - 1;  // the byte before the padding
      for (int bad = first; bad < bs - 1 || bad == first; ++bad) {
        SCOPED_TRACE("block " + std::to_string(bs) + ", pad " + std::to_string(n) +
                     ", changed byte " + std::to_string(bad));
        Bytes block = cat(message(bs - (n < bs ? n : bs)), pad(n, n < bs ? n : bs));
        if (bad >= 0) block[static_cast<size_t>(bad)] ^= 0x40;
        const bool valid = n >= 1 && n <= bs && bad < bs - n;
        ASSERT_EQ(CIPHER_Init(&ctx, spy_environ(bs), nullptr, nullptr, 0), 1);
        uint8_t out[16];
        int count = -1;
        ASSERT_EQ(CIPHER_Update(&ctx, out, &count, block.data(), bs), 1);
        EXPECT_EQ(CIPHER_Final(&ctx, out, &count), valid ? 1 : 0);
        EXPECT_EQ(count, valid ? bs - n : 0);
        EXPECT_EQ(Bytes(out, out + count), seg(block, 0, count));
      }
    }
  }
}

TEST_F(FrontEnd, DecryptFinalRejectsMissingOrPartialData) {
  uint8_t out[64];
  const Bytes m = cat(message(24), pad(8, 16));
  for (int len : {0, 15, 17, 40}) {
    SCOPED_TRACE("total " + std::to_string(len));
    ASSERT_EQ(CIPHER_Init(&ctx, spy_environ(16), nullptr, nullptr, 0), 1);
    int n = -1;
    ASSERT_EQ(CIPHER_Update(&ctx, out, &n, m.data(), len), 1);
    n = -1;
    EXPECT_EQ(CIPHER_Final(&ctx, out, &n), 0);
    EXPECT_EQ(n, 0);
  }
}

// --- block-operation failures ----------------------------------------------

// A block operation that fails: the call reports 0 with the count of the
// block-operation calls that succeeded before it, except the encrypting
// final, which leaves the count unwritten.
TEST_F(FrontEnd, ProcessFailureStopsAndCountsOnlySuccessfulCalls) {
  constexpr int kUnwritten = 12345;
  struct Case {
    int encrypt;
    std::vector<int> updates;  // sizes, in order; all succeed but failing_update
    int fail_at;               // the block-operation call that fails
    int failing_update;        // index into updates, or -1: CIPHER_Final fails
    int count;                 // *outl of the failing call
    const char *src;
  };
  const Case cases[] = {
      {1, {10, 30}, 1, 1, 16, "encrypting update: the buffered block passes, the run fails"},
      {1, {}, 0, -1, kUnwritten, "encrypting final: the count is left unwritten"},
      {0, {16}, 0, -1, 0, "decrypting final: the held block fails, count 0"},
      {0, {32}, 0, 0, 0, "decrypting update: the run before the held block fails"},
  };
  const Bytes m = message(40);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(std::string("case ") + std::to_string(i) + ": " + c.src);
    reset_spy();
    ASSERT_EQ(CIPHER_Init(&ctx, spy_environ(16), nullptr, nullptr, c.encrypt), 1);
    spy_log().fail_at = c.fail_at;
    uint8_t out[64];
    int pos = 0;
    for (size_t u = 0; u < c.updates.size(); ++u) {
      int n = kUnwritten;
      const int want = static_cast<int>(u) == c.failing_update ? 0 : 1;
      EXPECT_EQ(CIPHER_Update(&ctx, out, &n, m.data() + pos, c.updates[u]), want)
          << "update " << u;
      if (want == 0) {
        EXPECT_EQ(n, c.count);
      }
      pos += c.updates[u];
    }
    if (c.failing_update < 0) {
      int n = kUnwritten;
      EXPECT_EQ(CIPHER_Final(&ctx, out, &n), 0);
      EXPECT_EQ(n, c.count);
    }
    EXPECT_EQ(spy_log().calls.size(), static_cast<size_t>(c.fail_at + 1));
  }
}

// --- unbound contexts ----------------------------------------------------

TEST_F(FrontEnd, UnboundContextFailsWithoutTouchingMemory) {
  memset(&ctx, 0, sizeof ctx);
  uint8_t in[16] = {0}, out[32];
  int n = -1;
  EXPECT_EQ(CIPHER_Update(&ctx, out, &n, in, 16), 0);
  EXPECT_EQ(n, 0);
  n = -1;
  EXPECT_EQ(CIPHER_Final(&ctx, out, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(CIPHER_Init(&ctx, nullptr, nullptr, nullptr, 1), 0);
  CIPHER_Context zero;
  memset(&zero, 0, sizeof zero);
  EXPECT_EQ(memcmp(&ctx, &zero, sizeof ctx), 0);
}

// --- negative counts -------------------------------------------------------

// A negative inl is refused: 0 with *outl = 0, nothing written and the
// context byte for byte as it was, in either direction and whatever the
// context holds (nothing, part of a block, a held-back block); the message
// then goes on as if the call had never been made.  Every descriptor, so
// every block size of the library (16, 8 and the null cipher's 1).
TEST(FrontEndCounts, NegativeUpdateIsRefusedAndChangesNothing) {
  enum class Held { nothing, part, block };
  struct Case {
    int encrypt;
    Held held;
    const char *src;
  };
  const Case cases[] = {
      {1, Held::nothing, "encrypting, nothing buffered"},
      {1, Held::part, "encrypting, part of a block buffered"},
      {0, Held::nothing, "decrypting, nothing buffered"},
      {0, Held::part, "decrypting, part of a block buffered"},
      {0, Held::block, "decrypting, a block held back"},
  };
  const Bytes key = zyntest::Rng(11).bytes(32), iv = zyntest::Rng(12).bytes(16);
  const Bytes msg = zyntest::Rng(13).bytes(45);
  for (const zyntest::Descriptor &d : zyntest::kDescriptors) {
    const CIPHER_Environ *env = d.environ();
    const int bs = d.block_size;
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case &c = cases[i];
      // The bytes streamed before the refused call, and what stays.
      const int prefix = c.held == Held::nothing ? 0 : c.held == Held::part ? 5 : bs;
      const int buffered = bs == 1 ? 0 : prefix;
      for (const int bad : {-1, INT_MIN}) {
        SCOPED_TRACE(testing::Message() << d.name << ", case " << i << " (" << c.src
                                        << "), inl " << bad);
        // Decrypting streams a ciphertext made with the same grouping (AES
        // CBC depends on it); the reference streams without the refused call.
        const std::vector<size_t> sizes = {static_cast<size_t>(prefix)};
        const Bytes data =
            c.encrypt ? msg : zyntest::stream(env, key.data(), iv.data(), 1, msg, sizes).out;
        const zyntest::Streamed want =
            zyntest::stream(env, key.data(), iv.data(), c.encrypt, data, sizes);
        ASSERT_TRUE(want.ok);
        if (!c.encrypt) {
          ASSERT_EQ(zyntest::to_hex(want.out), zyntest::to_hex(msg));
        }

        CIPHER_Context ctx;
        memset(&ctx, 0, sizeof ctx);
        ASSERT_EQ(CIPHER_Init(&ctx, env, key.data(), iv.data(), c.encrypt), 1);
        Bytes got(data.size() + 32);
        int n1 = -1;
        ASSERT_EQ(CIPHER_Update(&ctx, got.data(), &n1, data.data(), prefix), 1);
        ASSERT_EQ(ctx.buffered, buffered);
        const Bytes before(reinterpret_cast<const uint8_t *>(&ctx),
                           reinterpret_cast<const uint8_t *>(&ctx) + sizeof ctx);

        uint8_t out[64];
        memset(out, 0xee, sizeof out);
        int outl = -1;
        EXPECT_EQ(CIPHER_Update(&ctx, out, &outl, data.data() + prefix, bad), 0);
        EXPECT_EQ(outl, 0);
        EXPECT_EQ(zyntest::to_hex(out, sizeof out), zyntest::to_hex(Bytes(sizeof out, 0xee)))
            << "the refused update wrote output";
        const Bytes after(reinterpret_cast<const uint8_t *>(&ctx),
                          reinterpret_cast<const uint8_t *>(&ctx) + sizeof ctx);
        EXPECT_TRUE(after == before) << "the refused update changed the context";

        int n2 = -1, n3 = -1;
        const int rest = static_cast<int>(data.size()) - prefix;
        ASSERT_EQ(CIPHER_Update(&ctx, got.data() + n1, &n2, data.data() + prefix, rest), 1);
        ASSERT_EQ(CIPHER_Final(&ctx, got.data() + n1 + n2, &n3), 1);
        got.resize(static_cast<size_t>(n1 + n2 + n3));
        EXPECT_EQ(zyntest::to_hex(got), zyntest::to_hex(want.out));
        CIPHER_Cleanup(&ctx);
      }
    }
  }
}

// --- CIPHER_Init -----------------------------------------------------------

TEST_F(FrontEnd, InitNormalisesDirection) {
  const struct { int given, stored, passed; } cases[] = {
      {1, 1, 1}, {0, 0, 0}, {2, 1, 1}, {-2, 1, 1}, {INT_MAX, 1, 1},
      {INT_MIN, 1, 1}, {-1, 0, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("direction " + std::to_string(c.given));
    reset_spy();
    ctx.encrypt = 0;
    ASSERT_EQ(CIPHER_Init(&ctx, spy_environ(16), nullptr, nullptr, c.given), 1);
    EXPECT_EQ(ctx.encrypt, c.stored);
    ASSERT_EQ(spy_log().inits.size(), 1u);
    EXPECT_EQ(spy_log().inits[0].direction, c.passed);
  }
}

TEST_F(FrontEnd, InitMinusOneKeepsDirectionAndResetsBuffer) {
  uint8_t out[32];
  int n;
  const Bytes m = message(16);
  ASSERT_EQ(CIPHER_Init(&ctx, spy_environ(16), nullptr, nullptr, 0), 1);
  ASSERT_EQ(CIPHER_Update(&ctx, out, &n, m.data(), 16), 1);
  ASSERT_EQ(ctx.buffered, 16);
  reset_spy();
  ASSERT_EQ(CIPHER_Init(&ctx, nullptr, nullptr, nullptr, -1), 1);
  EXPECT_EQ(ctx.encrypt, 0);
  EXPECT_EQ(ctx.buffered, 0);
  ASSERT_EQ(spy_log().inits.size(), 1u);
  EXPECT_EQ(spy_log().inits[0].direction, -1);
  // init still sees the previous direction when a new one is given.
  reset_spy();
  ASSERT_EQ(CIPHER_Init(&ctx, nullptr, nullptr, nullptr, 1), 1);
  EXPECT_EQ(spy_log().inits[0].encrypt_seen, 0);
  EXPECT_EQ(ctx.encrypt, 1);
}

TEST_F(FrontEnd, InitBindsDescriptorFields) {
  const CIPHER_Environ bs2 = {2, 5, 3, 0, zyntest::spy_init, zyntest::spy_process, nullptr};
  const CIPHER_Environ bs3 = {3, 0, 0, 0, zyntest::spy_init, zyntest::spy_process, nullptr};
  const CIPHER_Environ bs4 = {4, 0, 0, 0, zyntest::spy_init, zyntest::spy_process, nullptr};
  const struct { const CIPHER_Environ *env; int min4; } cases[] = {
      {spy_environ(1), 4}, {&bs2, 4}, {&bs3, 4}, {&bs4, 4},
      {spy_environ(8), 8}, {spy_environ(16), 16}, {NULL_Environ(), 4},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(CIPHER_Init(&ctx, c.env, nullptr, nullptr, 1), 1);
    EXPECT_EQ(ctx.environ, c.env);
    EXPECT_EQ(ctx.block_size_min4, c.min4) << "block size " << c.env->block_size;
    EXPECT_EQ(ctx.key_len, c.env->key_len);
    EXPECT_EQ(ctx.iv_len, c.env->iv_len);
  }
}

TEST_F(FrontEnd, InitWithNullDescriptorReusesBinding) {
  const uint8_t key[16] = {1}, iv[16] = {2};
  ASSERT_EQ(CIPHER_Init(&ctx, spy_environ(16), key, iv, 1), 1);
  ctx.key_len = 99;  // copies are not refreshed without a descriptor
  ctx.iv_len = 98;
  ctx.block_size_min4 = 97;
  reset_spy();
  ASSERT_EQ(CIPHER_Init(&ctx, nullptr, nullptr, iv, 0), 1);
  ASSERT_EQ(spy_log().inits.size(), 1u);
  EXPECT_EQ(spy_log().inits[0].key, nullptr);
  EXPECT_EQ(spy_log().inits[0].iv, iv);
  EXPECT_EQ(ctx.key_len, 99);
  EXPECT_EQ(ctx.iv_len, 98);
  EXPECT_EQ(ctx.block_size_min4, 97);
  EXPECT_EQ(ctx.environ, spy_environ(16));
}

TEST_F(FrontEnd, FailingInitLeavesDirectionAndBuffer) {
  uint8_t out[32];
  int n;
  const Bytes m = message(5);
  ASSERT_EQ(CIPHER_Init(&ctx, spy_environ(16), nullptr, nullptr, 0), 1);
  ASSERT_EQ(CIPHER_Update(&ctx, out, &n, m.data(), 5), 1);
  spy_log().init_result = 0;
  EXPECT_EQ(CIPHER_Init(&ctx, spy_environ(8), nullptr, nullptr, 1), 0);
  EXPECT_EQ(ctx.environ, spy_environ(8));  // bound before init ran
  EXPECT_EQ(ctx.block_size_min4, 8);
  EXPECT_EQ(ctx.encrypt, 0);
  EXPECT_EQ(ctx.buffered, 5);
}

// --- CIPHER_Cleanup, CIPHER_keylen ----------------------------------------

TEST_F(FrontEnd, CleanupWipesEverything) {
  uint8_t out[32];
  int n;
  const Bytes m = message(5);
  ASSERT_EQ(CIPHER_Init(&ctx, spy_environ(16, true), nullptr, nullptr, 1), 1);
  ASSERT_EQ(CIPHER_Update(&ctx, out, &n, m.data(), 5), 1);
  EXPECT_EQ(CIPHER_Cleanup(&ctx), 1);
  EXPECT_EQ(spy_log().cleanups, 1);
  const auto *bytes = reinterpret_cast<const uint8_t *>(&ctx);
  for (size_t i = 0; i < sizeof ctx; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
  EXPECT_EQ(CIPHER_Init(&ctx, nullptr, nullptr, nullptr, 1), 0);

  // A failing clean-up operation: nothing wiped.
  ASSERT_EQ(CIPHER_Init(&ctx, spy_environ(16, true), nullptr, nullptr, 1), 1);
  ASSERT_EQ(CIPHER_Update(&ctx, out, &n, m.data(), 5), 1);
  spy_log().cleanup_result = 0;
  EXPECT_EQ(CIPHER_Cleanup(&ctx), 0);
  EXPECT_EQ(ctx.environ, spy_environ(16, true));
  EXPECT_EQ(ctx.buffered, 5);
  EXPECT_EQ(ctx.partial_block[0], m[0]);
}

TEST(CipherKeylen, ReturnsDescriptorKeyLength) {
  EXPECT_EQ(CIPHER_keylen(spy_environ(8)), 8);
  EXPECT_EQ(CIPHER_keylen(NULL_Environ()), 0);
}

// --- the descriptors ------------------------------------------------------

// Every descriptor's record as cipher.h describes it, the same record on
// every call, and what CIPHER_Init copies from it.
TEST(Descriptors, RecordsAsDocumented) {
  const Bytes key(32, 0x42), iv(16, 0x24);
  for (const zyntest::Descriptor &d : zyntest::kDescriptors) {
    SCOPED_TRACE(d.name);
    const CIPHER_Environ *e = d.environ();
    EXPECT_EQ(e, d.environ());
    EXPECT_EQ(e->block_size, d.block_size);
    EXPECT_EQ(e->key_len, d.key_len);
    EXPECT_EQ(CIPHER_keylen(e), d.key_len);
    EXPECT_EQ(e->iv_len, d.iv_len);
    EXPECT_EQ(e->flags, 0u);
    EXPECT_NE(e->init, nullptr);
    EXPECT_NE(e->process, nullptr);
    EXPECT_EQ(e->cleanup, nullptr);
    CIPHER_Context ctx;
    memset(&ctx, 0, sizeof ctx);
    ASSERT_EQ(CIPHER_Init(&ctx, e, key.data(), iv.data(), 1), 1);
    EXPECT_EQ(ctx.block_size_min4, d.block_size < 4 ? 4 : d.block_size);
    EXPECT_EQ(ctx.key_len, d.key_len);
    EXPECT_EQ(ctx.iv_len, d.iv_len);
  }
}

// --- null cipher -------------------------------------------------------------

TEST(NullCipher, InitWipesStateOnlyAndStreamsUnchanged) {
  for (int enc : {1, 0}) {
    CIPHER_Context ctx;
    memset(&ctx, 0x5a, sizeof ctx);
    ASSERT_EQ(CIPHER_Init(&ctx, NULL_Environ(), nullptr, nullptr, enc), 1);
    const auto *st = reinterpret_cast<const uint8_t *>(&ctx.algorithm_state);
    for (size_t i = 0; i < sizeof ctx.algorithm_state; ++i) ASSERT_EQ(st[i], 0);
    for (uint8_t b : ctx.initial_iv) EXPECT_EQ(b, 0x5a);
    for (uint8_t b : ctx.working_iv) EXPECT_EQ(b, 0x5a);
    EXPECT_EQ(ctx.block_size_min4, 4);

    const uint8_t msg[5] = {9, 8, 7, 6, 5};
    uint8_t out[8] = {0};
    int a = -1, b = -1, c = -1;
    ASSERT_EQ(CIPHER_Update(&ctx, out, &a, msg, 5), 1);
    ASSERT_EQ(CIPHER_Update(&ctx, out + a, &b, msg, 0), 1);
    ASSERT_EQ(CIPHER_Final(&ctx, out + a + b, &c), 1);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(memcmp(out, msg, 5), 0);
    EXPECT_EQ(ctx.buffered, 0);

    uint8_t buf[7] = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(CIPHER_Update(&ctx, buf, &a, buf, 7), 1);  // in place
    EXPECT_EQ(a, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(buf[i], i + 1);
  }
}

}  // namespace
