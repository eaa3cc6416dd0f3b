// SPDX-License-Identifier: MIT
// Rijndael key and cipher instances: status codes and their order, which
// bytes of the records each failure leaves alone, and the prepared record.
#include <zyncipher/rijndael.h>

#include <cstring>

#include "tests/support/aes_support.hpp"

using zyntest::Bytes;
using zyntest::hex;
using zyntest::to_hex;

namespace {

// Copies the object bytes of a record, padding included, so two records can be compared whole.
// Callers memset a record before using it, which gives padding and unwritten fields a known value
// and makes the comparison meaningful.
Bytes raw(const void *p, size_t n) {
  Bytes b(n);
  std::memcpy(b.data(), p, n);
  return b;
}

const char kA1Key[] = "2b7e151628aed2a6abf7158809cf4f3c";

}  // namespace

TEST(AesMakeKey, StatusCodesInTheirOrder) {
  const Bytes key = hex(kA1Key);
  struct Case {
    bool null_record;
    int direction, bits;
    int want;
    const char *src;
  };
  // Rows with two bad arguments fix which check wins. Direction 5 with 64 bits must report the
  // direction, not the length, so reordering the checks in rijndael_makeKey fails here.
  const Case cases[] = {
      {true, 0, 128, RIJNDAEL_ERR_NO_KEY, "NULL record"},
      {true, 7, 64, RIJNDAEL_ERR_NO_KEY, "NULL record first, before direction"},
      {false, 2, 128, RIJNDAEL_ERR_KEY_DIRECTION, "direction 2"},
      {false, -1, 128, RIJNDAEL_ERR_KEY_DIRECTION, "direction -1"},
      {false, 256, 128, RIJNDAEL_ERR_KEY_DIRECTION, "direction 256 (not narrowed to 0)"},
      {false, 5, 64, RIJNDAEL_ERR_KEY_DIRECTION, "direction before length"},
      {false, 0, 0, RIJNDAEL_ERR_KEY_LENGTH, "length 0"},
      {false, 0, 127, RIJNDAEL_ERR_KEY_LENGTH, "length 127"},
      {false, 1, 129, RIJNDAEL_ERR_KEY_LENGTH, "length 129"},
      {false, 0, 160, RIJNDAEL_ERR_KEY_LENGTH, "length 160"},
      {false, 1, 224, RIJNDAEL_ERR_KEY_LENGTH, "length 224"},
      {false, 0, 320, RIJNDAEL_ERR_KEY_LENGTH, "length 320"},
      {false, 0, 512, RIJNDAEL_ERR_KEY_LENGTH, "length 512"},
      {false, 1, -128, RIJNDAEL_ERR_KEY_LENGTH, "length -128"},
      {false, 1, 64, RIJNDAEL_ERR_KEY_LENGTH, "length 64"},
  };
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    const Case &k = cases[c];
    rijndael_keyState ks;
    // The fill matches neither valid direction, so a write to the record shows up as a changed
    // byte.
    std::memset(&ks, 0xc3, sizeof ks);
    const Bytes before = raw(&ks, sizeof ks);
    // In the null rows ks is not passed at all, so the comparison further down holds trivially and
    // the status code is what counts.
    EXPECT_EQ(rijndael_makeKey(k.null_record ? nullptr : &ks, k.direction, k.bits,
                               key.data()),
              k.want)
        << "case " << c << " (" << k.src << ")";
    Bytes after = raw(&ks, sizeof ks);
    if (k.want == RIJNDAEL_ERR_KEY_LENGTH) {
      // Only direction is written.
      EXPECT_EQ(ks.direction, k.direction) << "case " << c << " (" << k.src << ")";
      // Puts the fill byte back at offset 0, so the comparison below demands that all other bytes
      // are unchanged. This relies on direction being exactly the first byte of the record; a
      // wider field would show its remaining bytes as a difference.
      after[0] = before[0];
    }
    EXPECT_EQ(after, before) << "case " << c << " (" << k.src << ")";
  }
}

TEST(AesMakeKey, PreparedRecordAndReuseOfKeptBytes) {
  struct Case {
    const char *key;
    int rounds;
    const char *src;
  };
  const Case cases[] = {
      {kA1Key, 10, "FIPS-197 A.1"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 12, "FIPS-197 A.2"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 14,
       "FIPS-197 A.3"},
  };
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    SCOPED_TRACE(testing::Message() << "case " << c << " (" << cases[c].src << ")");
    const Bytes key = hex(cases[c].key);
    // The length is passed in bits: a 24-byte key gives 192.
    const int bits = static_cast<int>(key.size() * 8);
    rijndael_keyState enc, dec;
    // Both records get the same fill because the last check compares whole records, including
    // bytes that rijndael_makeKey leaves alone.
    std::memset(&enc, 0x11, sizeof enc);
    std::memset(&dec, 0x11, sizeof dec);
    ASSERT_EQ(rijndael_makeKey(&enc, RIJNDAEL_KEY_ENCRYPT, bits, key.data()), 0);
    ASSERT_EQ(rijndael_makeKey(&dec, RIJNDAEL_KEY_DECRYPT, bits, key.data()), 0);
    EXPECT_EQ(enc.direction, 0);
    EXPECT_EQ(dec.direction, 1);
    EXPECT_EQ(enc.keyBits, bits);
    EXPECT_EQ(enc.rounds, cases[c].rounds);
    EXPECT_EQ(to_hex(enc.keyBytes, key.size()), to_hex(key));
    // Bytes behind the key and behind round key R are not written.
    EXPECT_EQ(to_hex(enc.keyBytes + key.size(), sizeof enc.keyBytes - key.size()),
              to_hex(Bytes(sizeof enc.keyBytes - key.size(), 0x11)));
    rijndael_roundKeys want;
    // The same fill again: a 10-round schedule has 11 round keys, and whatever lies behind them
    // must compare equal as untouched 0x11 bytes.
    std::memset(want, 0x11, sizeof want);
    rijndaelKeySched(key.data(), want, cases[c].rounds);
    EXPECT_EQ(raw(enc.roundKeys, sizeof want), raw(want, sizeof want));
    // Converts the schedule in place, so the comparison with enc has to come first.
    rijndaelKeyEncToDec(want, cases[c].rounds);
    EXPECT_EQ(raw(dec.roundKeys, sizeof want), raw(want, sizeof want));

    // Again from the kept bytes: same record; other direction: other keys.
    rijndael_keyState again = enc;
    // A null key pointer makes rijndael_makeKey take the key from keyBytes in the record, which is
    // why the copy of enc is enough here.
    ASSERT_EQ(rijndael_makeKey(&again, RIJNDAEL_KEY_ENCRYPT, bits, nullptr), 0);
    EXPECT_EQ(raw(&again, sizeof again), raw(&enc, sizeof enc));
    ASSERT_EQ(rijndael_makeKey(&again, RIJNDAEL_KEY_DECRYPT, bits, nullptr), 0);
    // Equality with dec over the whole record shows that nothing of the earlier encryption
    // schedule survives the switch.
    EXPECT_EQ(raw(&again, sizeof again), raw(&dec, sizeof dec));
  }
}

TEST(AesCipherInit, ModesIvAndRefusals) {
  const Bytes iv = hex("000102030405060708090a0b0c0d0e0f");
  // Narrowed to an unsigned byte, 257 would become 1 and -1 would become 255, so the check has to
  // see the full int.
  for (const int mode : {0, 4, 255, -1, 257}) {
    rijndael_cipherState cs;
    std::memset(&cs, 0x3c, sizeof cs);
    EXPECT_EQ(rijndael_cipherInit(&cs, mode, iv.data()), RIJNDAEL_ERR_MODE) << "mode " << mode;
    EXPECT_EQ(raw(&cs, sizeof cs), Bytes(sizeof cs, 0x3c)) << "mode " << mode;
  }
  for (const int mode : {RIJNDAEL_MODE_ECB, RIJNDAEL_MODE_CBC, RIJNDAEL_MODE_CFB1}) {
    rijndael_cipherState cs;
    std::memset(&cs, 0x3c, sizeof cs);
    EXPECT_EQ(rijndael_cipherInit(&cs, mode, iv.data()), 1) << "mode " << mode;
    EXPECT_EQ(cs.mode, mode);
    EXPECT_EQ(to_hex(cs.iv, 16), to_hex(iv));
    // Runs on the record that still holds the old IV. A null IV must therefore overwrite it with
    // sixteen zero bytes, not skip the field.
    EXPECT_EQ(rijndael_cipherInit(&cs, mode, nullptr), 1) << "mode " << mode;
    EXPECT_EQ(to_hex(cs.iv, 16), std::string(32, '0'));
  }
}
