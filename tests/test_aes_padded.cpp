// SPDX-License-Identifier: MIT
// Padded Rijndael ECB/CBC (PKCS #7 block padding): the format for lengths
// 0 to 48, status codes and their order, padding refusals, and Wycheproof's
// aes_cbc_pkcs5_test.json.
#include <zyncipher/rijndael.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/aes_support.hpp"

using zyntest::Bytes;
using zyntest::hex;
using zyntest::make_cipher;
using zyntest::make_key;
using zyntest::to_hex;

namespace {

const char kKey[] = "2b7e151628aed2a6abf7158809cf4f3c";
const char kIv[] = "000102030405060708090a0b0c0d0e0f";

// The two schedules and two modes which the padded functions accept, kept together so that a test
// can pick a matching or a mismatched pair.
struct Keys {
  rijndael_keyState enc, dec;
  rijndael_cipherState ecb, cbc;
};

// Both schedules come from one key and both modes get the same IV. Each call builds a new set, so
// a test can change its copy without affecting others.
Keys keys() {
  return Keys{make_key(hex(kKey), RIJNDAEL_KEY_ENCRYPT), make_key(hex(kKey), RIJNDAEL_KEY_DECRYPT),
              make_cipher(RIJNDAEL_MODE_ECB, hex(kIv)), make_cipher(RIJNDAEL_MODE_CBC, hex(kIv))};
}

// For the lengths used here, up to 48, the bytes run from 0xa0 to 0xcf. They are all distinct and
// above 16, so message data cannot be mistaken for padding.
Bytes message(size_t n) {
  Bytes m(n);
  for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(0xa0 + i);
  return m;
}

// The padded message: the bytes, then p = 16 - n % 16 bytes of value p.
Bytes padded(const Bytes &m) {
  Bytes p = m;
  // Between 1 and 16: 17 bytes get 15 bytes of 0x0f, and 16 bytes get a whole extra block of 0x10,
  // since the remainder is 0 there.
  const size_t pad = 16 - m.size() % 16;
  p.insert(p.end(), pad, static_cast<uint8_t>(pad));
  return p;
}

}  // namespace

// The padded format equals the block operations over the padded message,
// for every length 0..48 in both modes, and decrypts back (also in place).
TEST(AesPadded, FormatAndRoundTripForLengthsZeroToFortyEight) {
  const Keys k = keys();
  for (const rijndael_cipherState *cs : {&k.ecb, &k.cbc}) {
    for (size_t n = 0; n <= 48; ++n) {
      SCOPED_TRACE(testing::Message() << "mode " << int(cs->mode) << " length " << n);
      const Bytes m = message(n);
      // 64 bytes hold the longest result, 48 bytes of message plus a full block of padding.
      Bytes out(64, 0xee);
      const int rc = rijndael_padEncrypt(cs, &k.enc, m.data(), static_cast<int>(n), out.data());
      // Here the library departs from the plain format: padded() would give one block of 0x10 for
      // an empty message, but rijndael_padEncrypt returns 0 and writes nothing.
      if (n == 0) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(out, Bytes(64, 0xee)) << "an empty message writes nothing";
        continue;
      }
      // The next multiple of 16 above n: 15 gives 16, 16 gives 32 and 48 gives 64.
      const size_t len = 16 * (n / 16 + 1);
      ASSERT_EQ(rc, static_cast<int>(len));
      Bytes want;
      // The reference pads by hand and uses the block operation, which does no padding, so it does
      // not depend on the code being tested.
      zyntest::run_block(true, *cs, k.enc, padded(m), want);
      EXPECT_EQ(to_hex(out.data(), len), to_hex(want));
      EXPECT_EQ(to_hex(out.data() + len, 64 - len), to_hex(Bytes(64 - len, 0xee)));

      Bytes back(64, 0xdd);
      ASSERT_EQ(rijndael_padDecrypt(cs, &k.dec, out.data(), static_cast<int>(len), back.data()),
                static_cast<int>(n));
      EXPECT_EQ(to_hex(back.data(), n), to_hex(m));
      // The padding bytes are stripped before the last block is stored, so the fill starts
      // directly behind byte n, even within that block.
      EXPECT_EQ(to_hex(back.data() + n, 64 - n), to_hex(Bytes(64 - n, 0xdd)))
          << "nothing written behind the plaintext";

      // An in-place buffer must have room for the ciphertext, which is 1 to 16 bytes longer than
      // the message.
      Bytes buf(len);
      std::memcpy(buf.data(), m.data(), n);
      ASSERT_EQ(rijndael_padEncrypt(cs, &k.enc, buf.data(), static_cast<int>(n), buf.data()),
                static_cast<int>(len));
      EXPECT_EQ(buf, want) << "encrypt in place";
      ASSERT_EQ(rijndael_padDecrypt(cs, &k.dec, buf.data(), static_cast<int>(len), buf.data()),
                static_cast<int>(n));
      EXPECT_EQ(to_hex(buf.data(), n), to_hex(m)) << "decrypt in place";
    }
  }
  EXPECT_EQ(to_hex(k.cbc.iv, 16), kIv);
}

TEST(AesPadded, StatusCodesInTheirOrder) {
  Keys k = keys();
  rijndael_cipherState cfb = make_cipher(RIJNDAEL_MODE_CFB1, hex(kIv));
  rijndael_cipherState bad = k.cbc;
  // Changed on a copy, so k.cbc stays valid for the other rows.
  bad.mode = 9;
  struct Case {
    bool encrypt;
    const rijndael_cipherState *cs;
    const rijndael_keyState *ks;
    bool null_input;
    int len;
    int want;
    const char *src;
  };
  // Both functions check null instances, then the key direction, then null input or a length of
  // zero or less, which gives 0. Encryption then checks the mode, so CFB-1 with length 0 is still
  // 0. Decryption first requires a multiple of 16, so CFB-1 with length 20 reports the data error
  // and with length 32 the mode.
  const Case cases[] = {
      {true, nullptr, &k.enc, false, 16, RIJNDAEL_ERR_STATE, "encrypt, NULL cipher"},
      {true, &k.cbc, nullptr, false, 16, RIJNDAEL_ERR_STATE, "encrypt, NULL key"},
      {true, &k.cbc, &k.dec, false, 16, RIJNDAEL_ERR_STATE, "encrypt, decryption key"},
      {true, &k.cbc, &k.dec, true, 0, RIJNDAEL_ERR_STATE, "direction before NULL input"},
      {true, &k.cbc, &k.enc, true, 16, 0, "encrypt, NULL input"},
      {true, &k.cbc, &k.enc, false, 0, 0, "encrypt, length 0"},
      {true, &k.cbc, &k.enc, false, -16, 0, "encrypt, length -16"},
      {true, &cfb, &k.enc, false, 16, RIJNDAEL_ERR_STATE, "encrypt, CFB-1"},
      {true, &bad, &k.enc, false, 16, RIJNDAEL_ERR_STATE, "encrypt, mode 9"},
      {true, &cfb, &k.enc, false, 0, 0, "encrypt, CFB-1, length 0"},
      {false, nullptr, &k.dec, false, 16, RIJNDAEL_ERR_STATE, "decrypt, NULL cipher"},
      {false, &k.cbc, nullptr, false, 16, RIJNDAEL_ERR_STATE, "decrypt, NULL key"},
      {false, &k.cbc, &k.enc, false, 16, RIJNDAEL_ERR_STATE, "decrypt, encryption key"},
      {false, &k.cbc, &k.dec, true, 16, 0, "decrypt, NULL input"},
      {false, &k.cbc, &k.dec, false, 0, 0, "decrypt, length 0"},
      {false, &k.cbc, &k.dec, false, 20, RIJNDAEL_ERR_DATA, "decrypt, length 20"},
      {false, &cfb, &k.dec, false, 20, RIJNDAEL_ERR_DATA, "length 20 before mode 3"},
      {false, &cfb, &k.dec, false, 32, RIJNDAEL_ERR_STATE, "decrypt, CFB-1"},
      {false, &bad, &k.dec, false, 16, RIJNDAEL_ERR_STATE, "decrypt, mode 9"},
  };
  const Bytes in = message(48);
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    const Case &t = cases[c];
    Bytes out(64, 0x5e);
    const uint8_t *ip = t.null_input ? nullptr : in.data();
    const int rc = t.encrypt ? rijndael_padEncrypt(t.cs, t.ks, ip, t.len, out.data())
                             : rijndael_padDecrypt(t.cs, t.ks, ip, t.len, out.data());
    EXPECT_EQ(rc, t.want) << "case " << c << " (" << t.src << ")";
    // No row is a successful operation, so the whole buffer must keep its fill.
    EXPECT_EQ(out, Bytes(64, 0x5e)) << "case " << c << " (" << t.src << "): output written";
  }
}

// Final plaintext blocks built by hand and encrypted with the block
// operation; padDecrypt must refuse or accept them.
TEST(AesPadded, PaddingChecks) {
  const Keys k = keys();
  struct Case {
    const char *last_block;
    int want;  // plaintext length of a one-block message, or -8
    const char *src;
  };
  // The last byte names the padding length and must be 1 to 16, and that many final bytes must all
  // have the same value. The block ending in 04 04 05 04 claims four bytes, but one of them is 05.
  // For an accepted block, want is 16 minus the last byte: 0x0f leaves 1 byte and 0x10 leaves
  // none.
  const Case cases[] = {
      {"000102030405060708090a0b0c0d0e00", RIJNDAEL_ERR_DATA, "last byte 0"},
      {"000102030405060708090a0b0c0d0e11", RIJNDAEL_ERR_DATA, "last byte 17"},
      {"000102030405060708090a0b0c0d0eff", RIJNDAEL_ERR_DATA, "last byte 255"},
      {"000102030405060708090a0b04040504", RIJNDAEL_ERR_DATA, "04 04 05 04"},
      {"0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f10", RIJNDAEL_ERR_DATA, "16 claimed, 15 present"},
      {"00102030405060708090a0b0c0d0e001", 15, "one byte of padding"},
      {"10101010101010101010101010101010", 0, "a whole block of 16"},
      {"aa0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f", 1, "fifteen bytes of 15"},
  };
  for (const rijndael_cipherState *cs : {&k.ecb, &k.cbc}) {
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
      SCOPED_TRACE(testing::Message() << "mode " << int(cs->mode) << " case " << c << " ("
                                      << cases[c].src << ")");
      // Three blocks: the first two are whole plaintext blocks.
      Bytes p = message(32);
      const Bytes last = hex(cases[c].last_block);
      p.insert(p.end(), last.begin(), last.end());
      Bytes ct;
      // p is 48 bytes and already carries its final block, so it is encrypted as it stands, bad
      // padding included.
      zyntest::run_block(true, *cs, k.enc, p, ct);
      Bytes out(48, 0x5e);
      const int rc = rijndael_padDecrypt(cs, &k.dec, ct.data(), 48, out.data());
      if (cases[c].want < 0) {
        EXPECT_EQ(rc, cases[c].want);
        // Decryption stores the earlier blocks before it looks at the padding. After
        // RIJNDAEL_ERR_DATA the output buffer has therefore changed, and a caller must go by the
        // result code.
        EXPECT_EQ(to_hex(out.data(), 32), to_hex(p.data(), 32))
            << "blocks before the last are written";
        EXPECT_EQ(to_hex(out.data() + 32, 16), to_hex(Bytes(16, 0x5e)))
            << "the last block is not";
      } else {
        // Two whole blocks plus what is left of the third: one byte of padding gives 47, a block
        // of pure padding gives 32.
        EXPECT_EQ(rc, 32 + cases[c].want);
        EXPECT_EQ(to_hex(out.data(), 32 + static_cast<size_t>(cases[c].want)),
                  to_hex(p.data(), 32 + static_cast<size_t>(cases[c].want)));
      }
    }
  }
}

TEST(AesPadded, OneFifteenSixteenSeventeenBytes) {
  const Keys k = keys();
  struct Case {
    int n, out_len;
    const char *src;
  };
  // The lengths around a block boundary: 15 bytes leave room for one byte of padding, while 16
  // need a second block.
  const Case cases[] = {{1, 16, "1 byte"}, {15, 16, "15 bytes"}, {16, 32, "16 bytes"},
                        {17, 32, "17 bytes"}};
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    SCOPED_TRACE(testing::Message() << "case " << c << " (" << cases[c].src << ")");
    const Bytes m = message(static_cast<size_t>(cases[c].n));
    Bytes ct(32), pt(32);
    ASSERT_EQ(rijndael_padEncrypt(&k.cbc, &k.enc, m.data(), cases[c].n, ct.data()),
              cases[c].out_len);
    // Raw CBC decryption shows the padding bytes.
    rijndael_blockDecrypt(&k.cbc, &k.dec, ct.data(), cases[c].out_len * 8, pt.data());
    EXPECT_EQ(to_hex(pt.data(), static_cast<size_t>(cases[c].out_len)),
              to_hex(padded(m)));
  }
}

// --- Wycheproof ------------------------------------------------------------------

namespace {

// key, iv, msg and ct hold hex text; result and comment are plain words from the file.
struct WycheCase {
  int id = 0;
  std::string key, iv, msg, ct, result, comment;
};

// Enough JSON for this file: every test object starts at "tcId" and holds
// string fields "name" : "value".
std::string json_string(const std::string &obj, const std::string &name) {
  // The quotes are part of the search text, so looking for iv does not stop at a longer name that
  // merely contains those letters.
  const std::string tag = "\"" + name + "\"";
  size_t p = obj.find(tag);
  if (p == std::string::npos) return "";
  // Starts at the colon behind the name and takes the next quote as the start of the value. The
  // value ends at the quote after that; escapes are not interpreted.
  p = obj.find('"', obj.find(':', p + tag.size()) + 1);
  const size_t e = obj.find('"', p + 1);
  return obj.substr(p + 1, e - p - 1);
}

std::vector<WycheCase> read_wycheproof(const std::string &path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string s = ss.str();
  std::vector<WycheCase> out;
  // Cuts the text at each "tcId", so a stretch runs to the next test or to the end of the file. It
  // may include group fields that follow the test, but json_string takes the first match, so the
  // test's own field wins.
  for (size_t p = s.find("\"tcId\""); p != std::string::npos;) {
    const size_t next = s.find("\"tcId\"", p + 1);
    const std::string obj = s.substr(p, next == std::string::npos ? std::string::npos : next - p);
    WycheCase c;
    // The first colon in the stretch belongs to tcId. std::stoi skips leading blanks and stops at
    // the first character that is not a digit.
    c.id = std::stoi(obj.substr(obj.find(':') + 1));
    c.key = json_string(obj, "key");
    c.iv = json_string(obj, "iv");
    c.msg = json_string(obj, "msg");
    c.ct = json_string(obj, "ct");
    c.result = json_string(obj, "result");
    c.comment = json_string(obj, "comment");
    out.push_back(c);
    p = next;
  }
  return out;
}

}  // namespace

// Valid cases encrypt to their ciphertext and back; the empty messages
// follow this library's rule (no output, result 0), and their one-block
// ciphertext still decrypts to zero bytes.  Invalid cases are refused with
// -8, except the empty ciphertext, which is nothing to do (result 0).
TEST(AesPadded, WycheproofCbcPkcs5) {
  const std::string rel = "wycheproof/aes_cbc_pkcs5_test.json";
  ASSERT_TRUE(zyntest::have_repo_file(rel));
  const std::string path = zyntest::repo_file(rel);
  const auto cases = read_wycheproof(path);
  // Guards the simple reader: if it found fewer objects, the loop below would pass without having
  // checked them.
  ASSERT_EQ(cases.size(), 216u);
  for (const WycheCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "tcId " << c.id << " (" << c.comment << ", " << c.result
                                    << ")");
    const Bytes key = hex(c.key), iv = hex(c.iv), msg = hex(c.msg), ct = hex(c.ct);
    const rijndael_keyState enc = make_key(key, RIJNDAEL_KEY_ENCRYPT);
    const rijndael_keyState dec = make_key(key, RIJNDAEL_KEY_DECRYPT);
    const rijndael_cipherState cs = make_cipher(RIJNDAEL_MODE_CBC, iv);
    // Sixteen bytes is the most that padding can add. For an empty message the buffer is just
    // those sixteen, and they must stay untouched.
    Bytes out(msg.size() + 16, 0x5e);
    const int ct_len = static_cast<int>(ct.size());
    // The extra byte keeps the buffer from being empty when the ciphertext is.
    Bytes back(ct.size() + 1, 0x5e);
    // Runs before the cases are told apart, because all three branches judge the same result code.
    const int rc = rijndael_padDecrypt(&cs, &dec, ct.data(), ct_len, back.data());
    if (c.result == "valid") {
      const int n = rijndael_padEncrypt(&cs, &enc, msg.data(), static_cast<int>(msg.size()),
                                        out.data());
      if (msg.empty()) {
        EXPECT_EQ(n, 0);
        EXPECT_EQ(out, Bytes(16, 0x5e));
      } else {
        EXPECT_EQ(n, ct_len);
        // The file's hex text is compared as it is, so its letter case must match that of to_hex.
        EXPECT_EQ(to_hex(out.data(), ct.size()), c.ct);
      }
      // For an empty message this is 0 and comes from a real block of pure padding, although
      // rijndael_padEncrypt itself would not produce such a block.
      EXPECT_EQ(rc, static_cast<int>(msg.size()));
      EXPECT_EQ(to_hex(back.data(), msg.size()), c.msg);
    } else if (ct.empty()) {
      // The same value as for a valid block of pure padding, so the result alone does not tell the
      // two apart; the ciphertext length does.
      EXPECT_EQ(rc, 0);
    } else {
      EXPECT_EQ(rc, RIJNDAEL_ERR_DATA);
    }
  }
}
