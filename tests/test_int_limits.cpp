// SPDX-License-Identifier: MIT
// Counts near INT_MAX (label slow, 64-bit hosts): calls whose count of
// bytes written would pass INT_MAX are refused before anything is written.
//  - rijndael_padEncrypt with inputBytes > INT_MAX - 16 (the padded length
//    would not fit an int) returns RIJNDAEL_ERR_DATA.
//  - CIPHER_Update with buffered + inl > INT_MAX returns 0 with *outl = 0
//    and leaves the context as it was: the message then goes on as if the
//    call had never been made.
// Input and output are sparse anonymous mappings of about 2 GiB, so that a
// library that did write would write into them rather than crash; a few
// sentinel bytes show that nothing was written.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <zyncipher/cipher.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <vector>

#include "tests/support/descriptors.hpp"

namespace {

using zyntest::Bytes;

constexpr size_t kMapBytes = (size_t{1} << 31) + (size_t{1} << 16);

// A sparse mapping: pages exist only once touched.
class Mapping {
 public:
  Mapping() {
    void *p = mmap(nullptr, kMapBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    p_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
  }
  ~Mapping() {
    if (p_ != nullptr) munmap(p_, kMapBytes);
  }
  Mapping(const Mapping &) = delete;
  Mapping &operator=(const Mapping &) = delete;
  uint8_t *get() const { return p_; }

  // A few bytes across the mapping, among them the first and last of each
  // 2^31-byte output a faulty call could write.
  static std::vector<size_t> sentinels() {
    return {0, 1, 15, 16, 4095, size_t{1} << 20, size_t{1} << 30, (size_t{1} << 31) - 16,
            (size_t{1} << 31) - 1, (size_t{1} << 31) + 8, kMapBytes - 1};
  }
  void mark() {
    for (size_t at : sentinels()) p_[at] = sentinel_at(at);
  }
  ::testing::AssertionResult untouched() const {
    for (size_t at : sentinels()) {
      if (p_[at] != sentinel_at(at)) {
        return ::testing::AssertionFailure() << "byte " << at << " was written";
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  static uint8_t sentinel_at(size_t at) { return static_cast<uint8_t>(0x5a ^ (at * 7)); }
  uint8_t *p_;
};

TEST(IntLimits, PadEncryptRefusesLengthsWhosePaddedLengthPassesIntMax) {
  Mapping in, out;
  ASSERT_NE(in.get(), nullptr);
  ASSERT_NE(out.get(), nullptr);
  const Bytes key(16, 0x2b), iv(16, 0x10);
  rijndael_keyState ek;
  ASSERT_EQ(rijndael_makeKey(&ek, RIJNDAEL_KEY_ENCRYPT, 128, key.data()), 0);
  for (const int mode : {RIJNDAEL_MODE_ECB, RIJNDAEL_MODE_CBC}) {
    rijndael_cipherState cs;
    ASSERT_EQ(rijndael_cipherInit(&cs, mode, iv.data()), 1);
    for (const int len : {INT_MAX - 15, INT_MAX}) {
      out.mark();
      EXPECT_EQ(rijndael_padEncrypt(&cs, &ek, in.get(), len, out.get()), RIJNDAEL_ERR_DATA)
          << "mode " << mode << ", " << len << " bytes";
      EXPECT_TRUE(out.untouched()) << "mode " << mode << ", " << len << " bytes";
    }
  }
}

// Each case: a small update, the refused one, then the rest of the message
// and the final, which must give what the front-end model gives for the
// small updates alone.
TEST(IntLimits, UpdateRefusesCountsBeyondIntMax) {
  struct Case {
    const zyntest::Descriptor *d;
    bool encrypt;
    std::vector<int> enc_sizes;  // how the ciphertext is made (decrypting cases)
    int first;                   // bytes of the message before the refused update
    int huge;                    // the refused update's inl
    const char *src;
  };
  const zyntest::Descriptor &aes = zyntest::kDescriptors[0], &des = zyntest::kDescriptors[4];
  ASSERT_STREQ(aes.name, "AES128_Environ");
  ASSERT_STREQ(des.name, "DES_Environ");
  const Case cases[] = {
      {&aes, true, {}, 15, INT_MAX - 5, "AES-128-CBC encrypting, 15 bytes buffered"},
      {&aes, false, {16, 15}, 16, INT_MAX - 15, "AES-128-CBC decrypting, a block held"},
      {&des, true, {}, 7, INT_MAX - 6, "DES-CBC encrypting, 7 bytes buffered"},
  };
  Mapping in, out;
  ASSERT_NE(in.get(), nullptr);
  ASSERT_NE(out.get(), nullptr);
  const Bytes key = zyntest::Rng(1).bytes(32), iv = zyntest::Rng(2).bytes(16);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i << " (" << c.src << ")");
    const CIPHER_Environ *env = c.d->environ();
    // The message this context streams: plaintext, or a ciphertext made by
    // the model with the grouping the decryption must repeat.
    Bytes data = zyntest::Rng(3 + i).bytes(32);
    if (!c.encrypt) {
      auto ref = zyntest::make_ref(*c.d, true, key.data(), iv.data());
      zyntest::StreamModel enc(env->block_size, true, *ref);
      Bytes msg = zyntest::Rng(3 + i).bytes(31), ct;
      int pos = 0;
      for (int n : c.enc_sizes) {
        ct = zyntest::cat(ct, enc.update(msg.data() + pos, n).out);
        pos += n;
      }
      data = zyntest::cat(ct, enc.final().out);
    }
    const int rest = static_cast<int>(data.size()) - c.first;

    // What the model gives for the small updates alone.
    auto ref = zyntest::make_ref(*c.d, c.encrypt, key.data(), iv.data());
    zyntest::StreamModel model(env->block_size, c.encrypt, *ref);
    const zyntest::Step m1 = model.update(data.data(), c.first);
    const zyntest::Step m2 = model.update(data.data() + c.first, rest);
    const zyntest::Step m3 = model.final();
    ASSERT_EQ(m3.ret, 1);
    const Bytes want = zyntest::cat(zyntest::cat(m1.out, m2.out), m3.out);

    CIPHER_Context ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ASSERT_EQ(CIPHER_Init(&ctx, env, key.data(), iv.data(), c.encrypt ? 1 : 0), 1);
    Bytes got(data.size() + 32);
    int n1 = -1;
    ASSERT_EQ(CIPHER_Update(&ctx, got.data(), &n1, data.data(), c.first), 1);
    const Bytes before(reinterpret_cast<const uint8_t *>(&ctx),
                       reinterpret_cast<const uint8_t *>(&ctx) + sizeof ctx);

    out.mark();
    int outl = -1;
    EXPECT_EQ(CIPHER_Update(&ctx, out.get(), &outl, in.get(), c.huge), 0);
    EXPECT_EQ(outl, 0);
    EXPECT_TRUE(out.untouched());
    const Bytes after(reinterpret_cast<const uint8_t *>(&ctx),
                      reinterpret_cast<const uint8_t *>(&ctx) + sizeof ctx);
    EXPECT_TRUE(after == before) << "the refused update changed the context";

    int n2 = -1, n3 = -1;
    ASSERT_EQ(CIPHER_Update(&ctx, got.data() + n1, &n2, data.data() + c.first, rest), 1);
    ASSERT_EQ(CIPHER_Final(&ctx, got.data() + n1 + n2, &n3), 1);
    got.resize(static_cast<size_t>(n1 + n2 + n3));
    EXPECT_EQ(zyntest::to_hex(got), zyntest::to_hex(want));
    CIPHER_Cleanup(&ctx);
  }
}

}  // namespace
