// SPDX-License-Identifier: MIT
// Rijndael block modes (ECB, CBC, CFB-1 over whole blocks): SP 800-38A
// Appendix F, the NIST CAVP known-answer, multi-block and Monte Carlo
// files, status codes and their order, and the chaining rules (every call
// restarts from the IV; in place equals out of place).
#include <zyncipher/rijndael.h>

#include <cstring>
#include <string>

#include "tests/support/aes_support.hpp"

using zyntest::Bytes;
using zyntest::hex;
using zyntest::make_cipher;
using zyntest::make_key;
using zyntest::run_block;
using zyntest::to_hex;

namespace {

const char kKey128[] = "2b7e151628aed2a6abf7158809cf4f3c";
const char kKey192[] = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
const char kKey256[] = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const char kIv[] = "000102030405060708090a0b0c0d0e0f";
const char kPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// One vector serves both directions. All four data fields are hex text, decoded by check_kat.
struct ModeKat {
  int mode;
  const char *key, *iv, *plain, *cipher;
  const char *src;
};

const ModeKat kSp80038a[] = {
    {RIJNDAEL_MODE_ECB, kKey128, "", kPlain,
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4",
     "SP 800-38A F.1.1/F.1.2 ECB-AES128"},
    {RIJNDAEL_MODE_ECB, kKey192, "", kPlain,
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e",
     "SP 800-38A F.1.3/F.1.4 ECB-AES192"},
    {RIJNDAEL_MODE_ECB, kKey256, "", kPlain,
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7",
     "SP 800-38A F.1.5/F.1.6 ECB-AES256"},
    {RIJNDAEL_MODE_CBC, kKey128, kIv, kPlain,
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7",
     "SP 800-38A F.2.1/F.2.2 CBC-AES128"},
    {RIJNDAEL_MODE_CBC, kKey192, kIv, kPlain,
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd",
     "SP 800-38A F.2.3/F.2.4 CBC-AES192"},
    {RIJNDAEL_MODE_CBC, kKey256, kIv, kPlain,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b",
     "SP 800-38A F.2.5/F.2.6 CBC-AES256"},
};

// Both directions, out of place and in place, and the IV left unchanged.
void check_kat(const ModeKat &k, const std::string &where) {
  SCOPED_TRACE(where);
  const Bytes key = hex(k.key), iv = hex(k.iv), p = hex(k.plain), c = hex(k.cipher);
  const rijndael_keyState enc = make_key(key, RIJNDAEL_KEY_ENCRYPT);
  // CFB-1 runs the forward cipher in both directions, so decryption needs the encryption schedule.
  // ECB and CBC decryption need the inverse one.
  const rijndael_keyState dec =
      make_key(key, k.mode == RIJNDAEL_MODE_CFB1 ? RIJNDAEL_KEY_ENCRYPT : RIJNDAEL_KEY_DECRYPT);
  const rijndael_cipherState cs = make_cipher(k.mode, iv);
  // The block functions take a length in bits and return the number of bits processed, so the
  // 64-byte message gives 512.
  const int bits = static_cast<int>(p.size() * 8);
  Bytes out;
  EXPECT_EQ(run_block(true, cs, enc, p, out), bits);
  EXPECT_EQ(to_hex(out), to_hex(c)) << "encrypt";
  EXPECT_EQ(run_block(false, cs, dec, c, out), bits);
  EXPECT_EQ(to_hex(out), to_hex(p)) << "decrypt";
  // One buffer goes through both in-place calls: the decryption starts from the ciphertext that
  // the encryption has just left there.
  Bytes buf = p;
  EXPECT_EQ(rijndael_blockEncrypt(&cs, &enc, buf.data(), bits, buf.data()), bits);
  EXPECT_EQ(to_hex(buf), to_hex(c)) << "encrypt in place";
  EXPECT_EQ(rijndael_blockDecrypt(&cs, &dec, buf.data(), bits, buf.data()), bits);
  EXPECT_EQ(to_hex(buf), to_hex(p)) << "decrypt in place";
  // With no IV given, the instance is expected to hold sixteen zero bytes. The check comes last so
  // that it covers all four calls above.
  EXPECT_EQ(to_hex(cs.iv, 16), to_hex(iv.empty() ? Bytes(16, 0) : iv)) << "iv changed";
}

}  // namespace

TEST(AesModes, Sp80038aEcbAndCbc) {
  for (size_t c = 0; c < sizeof kSp80038a / sizeof kSp80038a[0]; ++c) {
    check_kat(kSp80038a[c], "case " + std::to_string(c) + " (" + kSp80038a[c].src + ")");
  }
}

// F.3.1 gives 16 bits; they are placed at the start of a block, and since
// each CFB-1 output bit depends only on the bits before it, the prefix of
// the output is the published one.
TEST(AesModes, Sp80038aCfb1Prefix) {
  const Bytes key = hex(kKey128), iv = hex(kIv);
  const rijndael_keyState ks = make_key(key, RIJNDAEL_KEY_ENCRYPT);
  const rijndael_cipherState cs = make_cipher(RIJNDAEL_MODE_CFB1, iv);
  // The block functions work on whole blocks, so the 16 message bits travel in a 128-bit block and
  // the calls return 128, not 16.
  const Bytes p = zyntest::bits_to_blocks("0110101111000001");
  Bytes c;
  ASSERT_EQ(run_block(true, cs, ks, p, c), 128);
  EXPECT_EQ(zyntest::blocks_to_bits(c, 16), "0110100010110011") << "SP 800-38A F.3.1";
  Bytes back;
  ASSERT_EQ(run_block(false, cs, ks, c, back), 128);
  // Compares the full block, because here the ciphertext is the library's own and all 128 bits
  // must come back, not just the published 16.
  EXPECT_EQ(to_hex(back), to_hex(p)) << "SP 800-38A F.3.2";
}

// SP 800-38A CFB-1 over the 256-bit message, one bit at a time with the
// one-block transform, equals one call over two blocks (the register runs
// on across the block boundary).
TEST(AesModes, Cfb1TwoBlocksAreOneContinuousMessage) {
  const Bytes key = hex(kKey192), iv = hex(kIv);
  Bytes p = hex(kPlain);
  // Keeps the first 256 bits, the shortest message that crosses a block boundary.
  p.resize(32);
  const rijndael_keyState ks = make_key(key, RIJNDAEL_KEY_ENCRYPT);
  Bytes reg = iv, want(32, 0);
  // A bitwise reference for CFB-1. The register starts as the IV; in step j it is encrypted, the
  // top bit of the result is XORed with message bit j, and the ciphertext bit is shifted into the
  // register. After 128 steps the register equals the first ciphertext block, which is what the
  // second block has to start from.
  for (size_t j = 0; j < 256; ++j) {
    uint8_t o[16];
    rijndael_Encrypt(reg.data(), o, ks.roundKeys, ks.rounds);
    const int bit = zyntest::get_bit(p, j) ^ (o[0] >> 7);
    zyntest::set_bit(want, j, bit);
    // Shifts the register left by one bit, with the top bit of each following byte carried in:
    // 0x01 followed by 0x80 becomes 0x03. Going upwards matters, since reg[i + 1] must still hold
    // its old value when it is read.
    for (size_t i = 0; i < 15; ++i) reg[i] = static_cast<uint8_t>(reg[i] << 1 | reg[i + 1] >> 7);
    // The last byte has no successor and takes the new ciphertext bit instead.
    reg[15] = static_cast<uint8_t>(reg[15] << 1 | bit);
  }
  const rijndael_cipherState cs = make_cipher(RIJNDAEL_MODE_CFB1, iv);
  Bytes got;
  ASSERT_EQ(run_block(true, cs, ks, p, got), 256);
  EXPECT_EQ(to_hex(got), to_hex(want));
  Bytes buf = want;
  // Starts from the reference output, so decryption is checked against the bitwise loop and not
  // merely against the library's own encryption.
  ASSERT_EQ(rijndael_blockDecrypt(&cs, &ks, buf.data(), 256, buf.data()), 256);
  EXPECT_EQ(to_hex(buf), to_hex(p)) << "in place";
}

// --- status codes and lengths ---------------------------------------------------

TEST(AesModes, StatusCodesAndLengths) {
  const Bytes key = hex(kKey128), iv = hex(kIv);
  const rijndael_keyState enc = make_key(key, RIJNDAEL_KEY_ENCRYPT);
  const rijndael_keyState dec = make_key(key, RIJNDAEL_KEY_DECRYPT);
  rijndael_cipherState modes[4];
  modes[0] = make_cipher(RIJNDAEL_MODE_ECB, iv);
  modes[1] = make_cipher(RIJNDAEL_MODE_CBC, iv);
  modes[2] = make_cipher(RIJNDAEL_MODE_CFB1, iv);
  // Copied from the CBC instance and then given an unknown mode directly, which reaches the mode
  // check of the block functions without going through make_cipher.
  modes[3] = modes[1];
  modes[3].mode = 7;
  struct Case {
    bool encrypt;
    int mode_index;  // into modes; -1 = NULL cipher instance
    int key;         // 0 enc, 1 dec, -1 NULL
    bool null_input;
    int bits;
    int want;
    const char *src;
  };
  // The rows fix this order: null instances, key direction against operation and mode, null input
  // or a length of zero or less (result 0), then the mode, then rounding down to whole blocks.
  // Mode 7 with 100 bits is therefore an error, while 127 bits in a known mode gives 0. For 300
  // bits, two blocks fit and the result is 256.
  const Case cases[] = {
      {true, -1, 0, false, 256, RIJNDAEL_ERR_STATE, "NULL cipher instance"},
      {false, 1, -1, false, 256, RIJNDAEL_ERR_STATE, "NULL key instance"},
      {true, -1, -1, true, 0, RIJNDAEL_ERR_STATE, "NULL instances before NULL input"},
      {true, 0, 1, false, 128, RIJNDAEL_ERR_STATE, "ECB encrypt, decryption key"},
      {true, 1, 1, false, 128, RIJNDAEL_ERR_STATE, "CBC encrypt, decryption key"},
      {true, 2, 1, false, 128, RIJNDAEL_ERR_STATE, "CFB-1 encrypt, decryption key"},
      {true, 1, 1, true, 0, RIJNDAEL_ERR_STATE, "direction before NULL input"},
      {false, 0, 0, false, 128, RIJNDAEL_ERR_STATE, "ECB decrypt, encryption key"},
      {false, 1, 0, false, 128, RIJNDAEL_ERR_STATE, "CBC decrypt, encryption key"},
      {false, 2, 1, false, 128, RIJNDAEL_ERR_STATE,
       "CFB-1 decrypt, decryption key (refused: it cannot give the plaintext)"},
      {false, 2, 0, false, 128, 128, "CFB-1 decrypt, encryption key"},
      {true, 3, 0, false, 128, RIJNDAEL_ERR_STATE, "mode 7 with input"},
      {false, 3, 1, false, 100, RIJNDAEL_ERR_STATE, "mode 7 with 100 bits"},
      {true, 3, 0, true, 128, 0, "mode 7, NULL input"},
      {true, 3, 0, false, 0, 0, "mode 7, length 0"},
      {true, 0, 0, true, 128, 0, "NULL input"},
      {true, 1, 0, false, 0, 0, "length 0"},
      {false, 1, 1, false, -128, 0, "length -128"},
      {true, 1, 0, false, 127, 0, "127 bits, CBC encrypt"},
      {false, 1, 1, false, 127, 0, "127 bits, CBC decrypt"},
      {true, 0, 0, false, 127, 0, "127 bits, ECB encrypt"},
      {false, 0, 1, false, 127, 0, "127 bits, ECB decrypt"},
      {true, 2, 0, false, 127, 0, "127 bits, CFB-1 encrypt"},
      {false, 2, 0, false, 127, 0, "127 bits, CFB-1 decrypt"},
      {true, 0, 0, false, 300, 256, "300 bits, ECB"},
      {false, 1, 1, false, 300, 256, "300 bits, CBC decrypt"},
      {true, 2, 0, false, 300, 256, "300 bits, CFB-1"},
  };
  const Bytes in = hex(kPlain);
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    const Case &k = cases[c];
    const rijndael_cipherState *cs = k.mode_index < 0 ? nullptr : &modes[k.mode_index];
    const rijndael_keyState *ks = k.key < 0 ? nullptr : (k.key == 0 ? &enc : &dec);
    Bytes out(64, 0x5e);
    const uint8_t *ip = k.null_input ? nullptr : in.data();
    const int rc = k.encrypt ? rijndael_blockEncrypt(cs, ks, ip, k.bits, out.data())
                             : rijndael_blockDecrypt(cs, ks, ip, k.bits, out.data());
    EXPECT_EQ(rc, k.want) << "case " << c << " (" << k.src << ")";
    // Turns the result into bytes written: 256 gives 32, leaving 32 fill bytes to check. For an
    // error or 0 nothing may be written, so all 64 bytes are compared.
    const size_t written = rc > 0 ? static_cast<size_t>(rc / 8) : 0;
    EXPECT_EQ(to_hex(out.data() + written, 64 - written),
              to_hex(Bytes(64 - written, 0x5e)))
        << "case " << c << " (" << k.src << "): bytes behind the blocks";
    if (written > 0) {
      // Shows just that the first block was written; the values themselves are covered by the
      // known-answer tests.
      EXPECT_NE(to_hex(out.data(), 16), to_hex(Bytes(16, 0x5e))) << "case " << c;
    }
  }
}

// --- chaining ------------------------------------------------------------------

TEST(AesModes, EveryCallRestartsFromTheIv) {
  const Bytes key = hex(kKey128), iv = hex(kIv), p = hex(kPlain);
  const rijndael_keyState enc = make_key(key, RIJNDAEL_KEY_ENCRYPT);
  const rijndael_cipherState cs = make_cipher(RIJNDAEL_MODE_CBC, iv);
  // whole takes the message in one call, split takes it as two halves in two calls with the same
  // cipher instance.
  Bytes whole(64), split(64), tail(32);
  ASSERT_EQ(rijndael_blockEncrypt(&cs, &enc, p.data(), 512, whole.data()), 512);
  ASSERT_EQ(rijndael_blockEncrypt(&cs, &enc, p.data(), 256, split.data()), 256);
  ASSERT_EQ(rijndael_blockEncrypt(&cs, &enc, p.data() + 32, 256, split.data() + 32), 256);
  EXPECT_EQ(to_hex(split.data(), 32), to_hex(whole.data(), 32));
  // In the one-call result, block 2 is chained to ciphertext block 1. In the split result it is
  // chained to the IV, so it differs, and the difference carries on into block 3.
  EXPECT_NE(to_hex(split.data() + 32, 16), to_hex(whole.data() + 32, 16));
  EXPECT_NE(to_hex(split.data() + 48, 16), to_hex(whole.data() + 48, 16));
  const Bytes p23(p.begin() + 32, p.end());
  // Encrypts the second half as a message of its own. Equality with the second call shows that the
  // call started from the IV and kept nothing from the first. To continue a chain, the last
  // ciphertext block has to be passed in as a new IV, as mct_block does.
  ASSERT_EQ(run_block(true, cs, enc, p23, tail), 256);
  EXPECT_EQ(to_hex(split.data() + 32, 32), to_hex(tail));
  // Same call twice: same output.
  Bytes again(64);
  rijndael_blockEncrypt(&cs, &enc, p.data(), 512, again.data());
  EXPECT_EQ(again, whole);
  EXPECT_EQ(to_hex(cs.iv, 16), kIv);
}

TEST(AesModes, InPlaceEqualsOutOfPlaceOnLongMessages) {
  // 37 blocks leave a remainder when divided by 2, 4 or 8, so code that works on groups of blocks
  // also has to handle the leftover ones.
  Bytes p(16 * 37);
  // The pattern wraps at 256 and repeats after 256 bytes, so the first 16 blocks are all different
  // and block 16 equals block 0.
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7 + 3);
  const char *keys[] = {kKey128, kKey192, kKey256};
  for (const char *kh : keys) {
    const Bytes key = hex(kh);
    const rijndael_keyState enc = make_key(key, RIJNDAEL_KEY_ENCRYPT);
    const rijndael_keyState dec = make_key(key, RIJNDAEL_KEY_DECRYPT);
    for (const int mode : {RIJNDAEL_MODE_ECB, RIJNDAEL_MODE_CBC, RIJNDAEL_MODE_CFB1}) {
      SCOPED_TRACE(testing::Message() << "key bits " << key.size() * 8 << " mode " << mode);
      // As in check_kat, CFB-1 decryption takes the encryption key.
      const rijndael_keyState &dk = mode == RIJNDAEL_MODE_CFB1 ? enc : dec;
      const rijndael_cipherState cs = make_cipher(mode, hex(kIv));
      Bytes c, back;
      const int bits = static_cast<int>(p.size() * 8);
      ASSERT_EQ(run_block(true, cs, enc, p, c), bits);
      ASSERT_EQ(run_block(false, cs, dk, c, back), bits);
      EXPECT_EQ(back, p);
      Bytes buf = p;
      rijndael_blockEncrypt(&cs, &enc, buf.data(), bits, buf.data());
      EXPECT_EQ(buf, c);
      // CBC and CFB-1 decryption chain on ciphertext that an in-place call overwrites. This fails
      // if the library does not keep the previous ciphertext block before storing the plaintext.
      rijndael_blockDecrypt(&cs, &dk, buf.data(), bits, buf.data());
      EXPECT_EQ(buf, p);
      // ECB is block-wise: each block is the one-block transform.
      if (mode == RIJNDAEL_MODE_ECB) {
        uint8_t one[16];
        // Block 36 is the last one, at byte offset 576, and so the most likely to go through any
        // code for leftover blocks.
        rijndael_Encrypt(p.data() + 16 * 36, one, enc.roundKeys, enc.rounds);
        EXPECT_EQ(to_hex(one, 16), to_hex(c.data() + 16 * 36, 16));
      }
    }
  }
}

// --- NIST CAVP files ------------------------------------------------------------

namespace {

// dir and prefix build the path of a response file. The Monte Carlo test below uses prefix and
// mode and leaves dir blank.
struct CavpFile {
  const char *dir, *prefix;
  int mode;
};
const CavpFile kCavpFiles[] = {
    {"ECB", "ECB", RIJNDAEL_MODE_ECB},
    {"CBC", "CBC", RIJNDAEL_MODE_CBC},
    {"CFB", "CFB1", RIJNDAEL_MODE_CFB1},
};
// Combined with the three modes and three key sizes this makes 45 files, with names such as
// CFB/CFB1GFSbox128.rsp.
const char *const kCavpKinds[] = {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"};

// CFB-1 files give bit strings; all others hex.
Bytes field(const zyntest::RspRecord &r, const char *name, int mode) {
  return mode == RIJNDAEL_MODE_CFB1 ? zyntest::bits_to_blocks(r.at(name)) : r.bytes(name);
}

}  // namespace

TEST(AesCavp, KnownAnswerAndMultiBlockFiles) {
  const std::string root = zyntest::cavp_file("ciphers/AES/");
  int checked = 0;
  for (const CavpFile &f : kCavpFiles) {
    for (const char *kind : kCavpKinds) {
      for (const char *size : {"128", "192", "256"}) {
        const std::string path = root + f.dir + "/" + f.prefix + kind + size + ".rsp";
        // The assertion ends the test when the file is not there, so absent vectors cannot pass as
        // success. The check for empty records below does the same for a file in which nothing was
        // found.
        ASSERT_TRUE(zyntest::have_cavp_file(path));
        const auto records = zyntest::read_rsp(path);
        ASSERT_FALSE(records.empty()) << path;
        for (const auto &r : records) {
          const Bytes key = r.bytes("KEY");
          // Records without an IV field pass an empty one to make_cipher.
          const Bytes iv = r.has("IV") ? r.bytes("IV") : Bytes{};
          const Bytes p = field(r, "PLAINTEXT", f.mode);
          const Bytes c = field(r, "CIPHERTEXT", f.mode);
          // In the CFB-1 files one character is one bit, so the string length is the message
          // length. A 16-bit message gives nbits 16 although a whole block of 128 bits is
          // processed.
          const size_t nbits = f.mode == RIJNDAEL_MODE_CFB1 ? r.at("PLAINTEXT").size()
                                                            : p.size() * 8;
          const rijndael_keyState enc = make_key(key, RIJNDAEL_KEY_ENCRYPT);
          const rijndael_keyState dec = make_key(
              key, f.mode == RIJNDAEL_MODE_CFB1 ? RIJNDAEL_KEY_ENCRYPT : RIJNDAEL_KEY_DECRYPT);
          const rijndael_cipherState cs = make_cipher(f.mode, iv);
          Bytes out;
          ASSERT_EQ(run_block(true, cs, enc, p, out), static_cast<int>(p.size() * 8))
              << r.where();
          // Compares just the message bits. What follows them in the CFB-1 blocks comes from
          // filling up to a block and has no published value.
          EXPECT_EQ(zyntest::blocks_to_bits(out, nbits), zyntest::blocks_to_bits(c, nbits))
              << r.where() << " encrypt";
          ASSERT_EQ(run_block(false, cs, dec, c, out), static_cast<int>(c.size() * 8))
              << r.where();
          // The bits behind the CFB-1 message in c are not real ciphertext, so they decrypt to
          // something unrelated. The first nbits are unaffected, because an output bit depends on
          // earlier ciphertext bits and its own.
          EXPECT_EQ(zyntest::blocks_to_bits(out, nbits), zyntest::blocks_to_bits(p, nbits))
              << r.where() << " decrypt";
          ++checked;
        }
      }
    }
  }
  // Puts the number of records into the test report, where a shrinking set of vectors can be
  // noticed.
  RecordProperty("records", checked);
}

// AESAVS Monte Carlo tests (100 outer x 1000 inner iterations), each record
// run from its own KEY, IV and first input.  The block operations never
// chain between calls, so every CBC and CFB-1 step passes its chaining
// value through rijndael_cipherInit.
namespace {

// ECB/CBC: returns block 999 of the output.  enc: PT -> CT.
Bytes mct_block(int mode, bool enc, const Bytes &key, const Bytes &iv, const Bytes &first) {
  // Built once, since the key stays the same for all 1000 inner steps.
  const rijndael_keyState ks = make_key(key, enc ? RIJNDAEL_KEY_ENCRYPT : RIJNDAEL_KEY_DECRYPT);
  Bytes in = first, out(16), prev_out = iv, chain = iv;
  for (int j = 0; j < 1000; ++j) {
    if (mode == RIJNDAEL_MODE_ECB) {
      const rijndael_cipherState cs = make_cipher(RIJNDAEL_MODE_ECB, {});
      run_block(enc, cs, ks, in, out);
      in = out;
    } else {
      // A new instance per step, because a block call starts from the IV in its instance and does
      // not update it.
      const rijndael_cipherState cs = make_cipher(RIJNDAEL_MODE_CBC, chain);
      run_block(enc, cs, ks, in, out);
      // CT[j] chains into step j+1; the next input is the previous output
      // (the IV for j = 0).
      chain = enc ? out : in;
      // The order of these assignments matters. chain must be taken before in changes, as in
      // decryption it is the ciphertext just consumed, and prev_out must be saved before it is
      // replaced. The inputs then run: first, the IV, output 0, output 1 and so on, so step j + 1
      // gets output j - 1.
      const Bytes next_in = prev_out;
      prev_out = out;
      in = next_in;
    }
  }
  return out;
}

// CFB-1: returns output bit 999.  Input bit t is the given one for t = 0,
// IV bit t - 1 for t <= 128 and output bit t - 129 after that, so 128 input
// bits are known ahead and each call runs one block from the register
// (the last 128 bits of IV || ciphertext so far).
int mct_cfb1(bool enc, const Bytes &key, const Bytes &iv, int first) {
  // The encryption schedule serves both directions here as well.
  const rijndael_keyState ks = make_key(key, RIJNDAEL_KEY_ENCRYPT);
  // Bits are held as '0' and '1' characters, which lets the code index and slice them without
  // regard to byte boundaries.
  std::string in(1000, '0'), out(1000, '0');
  std::string reg_bits = zyntest::blocks_to_bits(iv, 128);
  std::string ct;  // ciphertext bits so far
  in[0] = first ? '1' : '0';
  for (size_t m = 0; m < 1000; m += 128) {
    // 1000 is not a multiple of 128: after seven full blocks the last pass starts at 896 and
    // covers 104 bits.
    const size_t n = m + 128 <= 1000 ? 128 : 1000 - m;
    for (size_t t = m; t < m + n; ++t) {
      if (t == 0) continue;
      // The largest index used in a pass is m - 2, so the output bits it needs are already there.
      // For m = 128, bit 128 is IV bit 127 and bits 129 to 255 are output bits 0 to 126.
      in[t] = t <= 128 ? reg_bits[t - 1] : out[t - 129];
    }
    const std::string full = zyntest::blocks_to_bits(iv, 128) + ct;
    // The register is the last 128 bits of the IV followed by the ciphertext. It is the IV itself
    // in the first pass and the ciphertext block just produced in the second. The string holds at
    // least the 128 IV bits, so the subtraction cannot wrap.
    const Bytes reg = zyntest::bits_to_blocks(full.substr(full.size() - 128));
    const rijndael_cipherState cs = make_cipher(RIJNDAEL_MODE_CFB1, reg);
    Bytes o;
    run_block(enc, cs, ks, zyntest::bits_to_blocks(in.substr(m, n)), o);
    // Takes n bits, which drops the unused 24 bits of the last block.
    const std::string ob = zyntest::blocks_to_bits(o, n);
    out.replace(m, n, ob);
    // The register feeds on ciphertext in both directions: that is the output when encrypting and
    // the input when decrypting. Appending the wrong one would still give a correct first block
    // and fail later.
    ct += enc ? ob : in.substr(m, n);
  }
  return out[999] == '1';
}

}  // namespace

TEST(AesCavp, MonteCarlo) {

  const CavpFile files[] = {{"", "ECBMCT", RIJNDAEL_MODE_ECB},
                            {"", "CBCMCT", RIJNDAEL_MODE_CBC},
                            {"", "CFB1MCT", RIJNDAEL_MODE_CFB1}};
  for (const CavpFile &f : files) {
    for (const char *size : {"128", "192", "256"}) {
      const std::string rel = std::string("cavp-mct/") + f.prefix + size + ".rsp";
      ASSERT_TRUE(zyntest::have_repo_file(rel));
      const std::string path = zyntest::repo_file(rel);
      const auto records = zyntest::read_rsp(path);
      // 100 outer rounds for encryption and 100 for decryption. A wrong count means the file was
      // not read completely.
      ASSERT_EQ(records.size(), 200u) << path;
      for (const auto &r : records) {
        const bool enc = r.section == "ENCRYPT";
        const char *in_name = enc ? "PLAINTEXT" : "CIPHERTEXT";
        const char *out_name = enc ? "CIPHERTEXT" : "PLAINTEXT";
        const Bytes key = r.bytes("KEY");
        // The zero IV is a placeholder for ECB records; mct_block does not use it in that mode.
        const Bytes iv = r.has("IV") ? r.bytes("IV") : Bytes(16, 0);
        if (f.mode == RIJNDAEL_MODE_CFB1) {
          // The CFB-1 records carry a single bit as input and as result, so both are compared as
          // booleans.
          EXPECT_EQ(mct_cfb1(enc, key, iv, r.at(in_name) == "1"), r.at(out_name) == "1")
              << r.where();
        } else {
          // A text comparison, so the hex digits in the file must use the same letter case as
          // to_hex.
          EXPECT_EQ(to_hex(mct_block(f.mode, enc, key, iv, r.bytes(in_name))),
                    r.at(out_name))
              << r.where();
        }
      }
    }
  }
}
