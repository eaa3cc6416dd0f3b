// SPDX-License-Identifier: MIT
// The zyncipher command driven as a user drives it: a fresh process per
// command (under the cross build's emulator when there is one), files and
// standard streams, exit codes and messages.  Its results are checked
// against published ciphertexts, the NIST CAVP files and the library's
// own API in the same process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <dirent.h>
#include <fcntl.h>
#include <zyncipher/cipher.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/descriptors.hpp"
#include "tests/support/run_tool.hpp"
#include "tests/support/stream.hpp"
#include "tests/support/tool_ciphers.hpp"
#include "tests/support/vectors.hpp"

namespace {

using zyntest::Bytes;
using zyntest::hex;
using zyntest::to_hex;

// --- running the tool: tests/support/run_tool.hpp -------------------------

using zyntool::exists;
using zyntool::names_with_prefix;
using zyntool::path;
using zyntool::read_file;
using zyntool::Result;
using zyntool::show;
using zyntool::tool;
using zyntool::work_dir;
using zyntool::write_file;

using zyntool::api;
using zyntool::cipher;
using zyntool::key_args;
using zyntool::pattern;
using zyntool::tool_ciphers;
using zyntool::ToolCipher;
using zyntool::with;

// --- round trips and interop ------------------------------------------------

// Every cipher, through files and through the standard streams, at
// lengths around the block sizes.
TEST(Tool, RoundTripEveryCipher) {
  const size_t lengths[] = {0, 1, 7, 8, 15, 16, 17, 41, 1000};
  for (const ToolCipher &c : tool_ciphers()) {
    for (size_t len : lengths) {
      SCOPED_TRACE(c.name + ", " + std::to_string(len) + " bytes");
      const Bytes msg = pattern(len, static_cast<unsigned>(len));
      write_file(path("plain"), msg);
      const auto enc = with(key_args(c), {"-in", path("plain"), "-out", path("ct")});
      Result r = tool(with({"enc"}, enc));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(r.out.empty());
      const Bytes ct = read_file(path("ct"));
      const size_t bs = static_cast<size_t>(c.environ()->block_size);
      EXPECT_EQ(ct.size(), bs > 1 ? (len / bs + 1) * bs : len);
      if (bs > 1 && len > 0) {
        EXPECT_NE(Bytes(ct.begin(), ct.begin() + static_cast<long>(len)), msg);
      }
      r = tool(with({"dec"}, key_args(c)), ct);  // standard streams
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, msg);
    }
  }
}

// Ciphertext written by the tool decrypts through the library's API, and
// the other way round, for one update and for small pieces.
TEST(Tool, InteropWithTheLibrary) {
  const Bytes msg = pattern(100, 5);
  for (const ToolCipher &c : tool_ciphers()) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    Result r = tool(with({"enc"}, key_args(c)), msg);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, api(c, 1, msg, msg.size(), &ok));
    EXPECT_EQ(api(c, 0, r.out, r.out.size(), &ok), msg);
    EXPECT_TRUE(ok);

    const Bytes ct = api(c, 1, msg, msg.size(), &ok);
    r = tool(with({"dec"}, key_args(c)), ct);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, msg);

    // Replaying a device's grouping: --update-size N is N-byte updates.
    for (const char *n : {"1", "10", "16", "32", "4096"}) {
      r = tool(with({"enc", "--update-size", n}, key_args(c)), msg);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, api(c, 1, msg, std::stoul(n), &ok)) << "--update-size " << n;
      const Bytes dev = r.out;
      r = tool(with({"dec", "--update-size", n}, key_args(c)), dev);
      EXPECT_EQ(r.out, api(c, 0, dev, std::stoul(n), &ok)) << "--update-size " << n;
    }
  }
}

// AES CBC restarts its chain at every block call, so the update grouping
// changes the ciphertext; standard AES CBC and DES carry the chain and do
// not, so any grouping decrypts any other.  --enc-update-size decrypts what
// a device encrypted in N-byte updates.
TEST(Tool, UpdateGroupingAndDeviceCiphertext) {
  const Bytes msg = pattern(150, 9);
  for (const char *name : {"aes-128-cbc", "aes-256-cbc", "aes-128-cbc-standard",
                           "aes-256-cbc-standard", "aes-128-ecb", "des-cbc",
                           "des-ede3-cbc"}) {
    const ToolCipher &c = cipher(name);
    const bool restarts = c.restarts;
    const Result whole = tool(with({"enc"}, key_args(c)), msg);
    ASSERT_EQ(whole.status, 0) << whole.err;
    for (const char *n : {"1", "5", "16", "20", "32", "48", "100"}) {
      SCOPED_TRACE(std::string(name) + ", updates of " + n);
      const Result dev = tool(with({"enc", "--update-size", n}, key_args(c)), msg);
      ASSERT_EQ(dev.status, 0) << dev.err;
      if (!restarts) {
        EXPECT_EQ(dev.out, whole.out);
        const Result any = tool(with({"dec", "--update-size", n}, key_args(c)), whole.out);
        ASSERT_EQ(any.status, 0) << any.err;
        EXPECT_EQ(any.out, msg);
      }
      const Result back = tool(with({"dec", "--enc-update-size", n}, key_args(c)), dev.out);
      ASSERT_EQ(back.status, 0) << back.err;
      EXPECT_EQ(back.out, msg);
    }
    if (restarts) {
      // 32-byte updates: two-block calls, so blocks 2, 4, ... restart at
      // the IV, and a plain decryption gets block 2 wrong.
      const Result dev = tool(with({"enc", "--update-size", "32"}, key_args(c)), msg);
      EXPECT_NE(dev.out, whole.out);
      const Result plain = tool(with({"dec"}, key_args(c)), dev.out);
      EXPECT_NE(plain.out, msg);
      // The same update size on both sides: below 32 bytes every call
      // covers at most one whole block after the buffered one, and the
      // groupings agree; from 32 on, an update that ends on a block
      // boundary after two or more whole blocks has its last block held
      // back by the decrypting side, which then starts a call there.
      const Bytes longer = pattern(600, 2);
      for (const char *n : {"1", "15", "16", "17", "31", "32", "33", "48", "100"}) {
        const bool agree = std::stoi(n) < 32;
        const Result e = tool(with({"enc", "--update-size", n}, key_args(c)), longer);
        const Result d = tool(with({"dec", "--update-size", n}, key_args(c)), e.out);
        EXPECT_EQ(d.out == longer, agree) << name << ", updates of " << n << " on both sides";
      }
    }
  }
}

// --- known ciphertexts ------------------------------------------------------

// ciphers: the names that give these bytes (the CBC examples: with the
// chain restarted or carried, one update chains all of their blocks).
struct KnownAnswer {
  std::vector<const char *> ciphers;
  const char *key, *iv, *plain, *cipher_prefix;
  const char *src;
};
const KnownAnswer kKnown[] = {
    {{"aes-128-cbc", "aes-128-cbc-standard"}, "2b7e151628aed2a6abf7158809cf4f3c",
     "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7",
     "SP 800-38A F.2.1"},
    {{"aes-192-cbc", "aes-192-cbc-standard"},
     "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd",
     "SP 800-38A F.2.3"},
    {{"aes-256-cbc", "aes-256-cbc-standard"},
     "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b",
     "SP 800-38A F.2.5"},
    {{"aes-128-ecb"}, "000102030405060708090a0b0c0d0e0f", "",
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a",
     "FIPS-197 C.1"},
    {{"des-cbc"}, "0123456789abcdef", "1234567890abcdef",
     "4e6f77206973207468652074696d6520666f7220616c6c20",
     "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6", "FIPS 81 Appendix B"},
    {{"des-ede3-cbc"}, "a49d7564199e97cb529d2c9d97bf2f98d35edf57ba1f7358",
     "c2e999cb6249023c", "c689aee38a301bb316da75db36f110b5",
     "e9afaba5ec75ea1bbe65506655bb4ecb", "CAVP TCBCMMT3 encrypt 1"},
    {{"null"}, "", "", "0001feff", "0001feff", "identity"},
};

// One update and a final: the whole blocks go to the block operation in
// one call, so the output starts with the published CBC ciphertext and
// ends with one block of padding.
TEST(Tool, KnownCiphertexts) {
  for (size_t i = 0; i < std::size(kKnown); ++i) {
    const KnownAnswer &k = kKnown[i];
    for (const char *name : k.ciphers) {
      SCOPED_TRACE(testing::Message() << "case " << i << " (" << k.src << "), " << name);
      const ToolCipher &c = cipher(name);
      std::vector<std::string> args = {"enc", "-c", name};
      if (*k.key) args.insert(args.end(), {"-K", k.key});
      if (*k.iv) args.insert(args.end(), {"-iv", k.iv});
      const Result r = tool(args, hex(k.plain));
      ASSERT_EQ(r.status, 0) << r.err;
      const Bytes want = hex(k.cipher_prefix);
      const size_t bs = static_cast<size_t>(c.environ()->block_size);
      EXPECT_EQ(r.out.size(), want.size() + (bs > 1 ? bs : 0));
      EXPECT_EQ(to_hex(Bytes(r.out.begin(), r.out.begin() + std::min(want.size(), r.out.size()))),
                to_hex(want));
    }
  }
}

// The NIST CAVP multi-block message files, encrypt direction: every
// record through the tool.
TEST(Tool, CavpMultiBlockMessages) {
  struct File {
    const char *rel, *cipher;
  };
  const File files[] = {
      {"ciphers/AES/CBC/CBCMMT128.rsp", "aes-128-cbc"},
      {"ciphers/AES/CBC/CBCMMT192.rsp", "aes-192-cbc"},
      {"ciphers/AES/CBC/CBCMMT256.rsp", "aes-256-cbc"},
      {"ciphers/AES/ECB/ECBMMT128.rsp", "aes-128-ecb"},
      {"ciphers/3DES/CBC/TCBCMMT3.rsp", "des-ede3-cbc"},
  };
  for (const File &f : files) {
    const std::string file = zyntest::cavp_file(f.rel);
    ASSERT_TRUE(zyntest::have_cavp_file(file));
    int n = 0;
    for (const zyntest::RspRecord &rec : zyntest::read_rsp(file)) {
      if (rec.section != "ENCRYPT") continue;
      ++n;
      const std::string key =
          rec.has("KEY") ? rec.at("KEY") : rec.at("KEY1") + rec.at("KEY2") + rec.at("KEY3");
      std::vector<std::string> args = {"enc", "-c", f.cipher, "-K", key};
      if (rec.has("IV")) args.insert(args.end(), {"-iv", rec.at("IV")});
      const Result r = tool(args, rec.bytes("PLAINTEXT"));
      ASSERT_EQ(r.status, 0) << rec.where() << ": " << r.err;
      const Bytes want = rec.bytes("CIPHERTEXT");
      ASSERT_GE(r.out.size(), want.size()) << rec.where();
      EXPECT_EQ(to_hex(Bytes(r.out.begin(), r.out.begin() + want.size())), to_hex(want))
          << rec.where();
    }
    EXPECT_GT(n, 0) << file;
  }
}

// --- bad input --------------------------------------------------------------

struct BadInput {
  std::vector<std::string> args;  // after the command and -out FILE
  const char *input_hex;          // standard input
  int status;
  const char *message;  // part of standard error
  const char *why;
};

// Fails with status and message, writes nothing to standard output, and
// leaves neither a new file nor a temporary one under the output name; an
// existing output file keeps its contents.
void expect_refused(size_t i, const BadInput &b, const std::string &cmd) {
  const std::string out = path("refused" + std::to_string(i));
  for (bool existing : {false, true}) {
    if (existing) write_file(out, Bytes{'o', 'l', 'd'});
    const std::vector<std::string> args = with({cmd}, b.args);
    Result r = tool(with({cmd, "-out", out}, b.args), hex(b.input_hex));
    EXPECT_EQ(r.status, b.status) << "case " << i << " (" << b.why << "): " << show(args)
                                  << "\n" << r.err;
    EXPECT_NE(r.err.find(b.message), std::string::npos)
        << "case " << i << " (" << b.why << "): stderr was: " << r.err;
    EXPECT_TRUE(r.out.empty()) << "case " << i;
    if (existing) {
      EXPECT_EQ(read_file(out), (Bytes{'o', 'l', 'd'})) << "case " << i;
    } else {
      EXPECT_FALSE(exists(out)) << "case " << i;
    }
    // The temporary file is .NAME.zyncipher-XXXXXX beside NAME.
    const std::string name = "refused" + std::to_string(i);
    for (const std::string &prefix : {name + ".", "." + name + "."}) {
      EXPECT_TRUE(names_with_prefix(work_dir(), prefix).empty())
          << "case " << i << ": left " << names_with_prefix(work_dir(), prefix)[0];
    }
    // The same refusal when the output is standard output.
    r = tool(args, hex(b.input_hex));
    EXPECT_EQ(r.status, b.status) << "case " << i << " to standard output";
    EXPECT_TRUE(r.out.empty()) << "case " << i << " to standard output";
  }
  std::remove(out.c_str());
}

TEST(Tool, BadInputIsRefusedCleanly) {
  const std::string k16 = "000102030405060708090a0b0c0d0e0f";
  const BadInput cases[] = {
      {{"-c", "aes-512-cbc", "-K", k16, "-iv", k16}, "00", 1,
       "known ciphers: aes-128-cbc, aes-192-cbc", "unknown cipher"},
      {{"-K", k16}, "00", 1, "missing -c CIPHER", "no cipher"},
      {{"-c", "null", "--frobnicate"}, "00", 1, "unknown option '--frobnicate'",
       "unknown option"},
      {{"-c", "null", "-in"}, "00", 1, "needs a value", "option without value"},
      {{"-c", "null", "-K", "00"}, "00", 1, "null takes no key", "key for null"},
      {{"-c", "null", "--update-size", "0"}, "00", 1, "byte count", "update size 0"},
      {{"-c", "null", "--update-size", "12x"}, "00", 1, "byte count", "update size text"},
      {{"-c", "null", "-in", "/nonexistent/zyncipher-input"}, "", 2, "cannot open",
       "unreadable input"},
      {{"-c", "null", "-in", "/"}, "", 2, "cannot read", "input is a directory"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    expect_refused(i, cases[i], "enc");
    expect_refused(i, cases[i], "dec");
  }
  // An output that cannot be created.
  const Result r = tool({"enc", "-c", "null", "-out", "/nonexistent/zyncipher-out"},
                        Bytes{1, 2, 3});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot create"), std::string::npos) << r.err;
}

TEST(Tool, BadKeysIvsAndCiphertexts) {
  struct Case {
    const char *cipher;
    std::vector<std::string> args;
    bool decrypt;
    const char *input_hex;
    int status;
    const char *message, *why;
  };
  const std::string k16 = "000102030405060708090a0b0c0d0e0f";
  const std::string k24 = k16 + "1011121314151617";
  const Case cases[] = {
      {"aes-128-cbc", {"-K", "0001", "-iv", k16}, false, "00", 1,
       "expected 16 bytes (32 hex digits), got 2 bytes", "short AES key"},
      {"aes-256-cbc", {"-K", k24, "-iv", k16}, false, "00", 1,
       "expected 32 bytes (64 hex digits), got 24 bytes", "AES-256 with 24 bytes"},
      {"aes-128-cbc", {"-K", k16, "-iv", "0001020304050607"}, false, "00", 1,
       "wrong IV length for aes-128-cbc: expected 16 bytes", "DES-sized IV for AES"},
      {"aes-128-cbc", {"-K", k16}, false, "00", 1, "missing IV", "no IV"},
      {"aes-128-cbc", {"-iv", k16}, false, "00", 1, "missing key", "no key"},
      {"aes-128-ecb", {"-K", k16, "-iv", k16}, false, "00", 1, "uses no IV", "IV for ECB"},
      {"des-cbc", {"-K", k16, "-iv", "0001020304050607"}, false, "00", 1,
       "expected 8 bytes (16 hex digits), got 16 bytes", "long DES key"},
      {"des-ede3-cbc", {"-K", "0123456789abcdef", "-iv", "0001020304050607"}, false,
       "00", 1, "expected 24 bytes (48 hex digits)", "single key for DES3"},
      {"des-cbc", {"-K", "0123456789abcdeg", "-iv", "0001020304050607"}, false, "00",
       1, "'g' at position 16 is not a hex digit", "bad hex key"},
      {"des-cbc", {"-K", "0123456789abcdef", "-iv", "000102030405060"}, false, "00", 1,
       "odd number of hex digits", "odd hex IV"},
      {"aes-128-cbc", {"-K", k16, "-iv", k16}, true, "00112233445566778899aabbccddeeff00",
       3, "not a multiple of the 16-byte block", "17-byte AES ciphertext"},
      {"des-cbc", {"-K", "0123456789abcdef", "-iv", "0001020304050607"}, true, "", 3,
       "bad decrypt: the input is empty", "empty DES ciphertext"},
      {"des-cbc", {"-K", "0123456789abcdef", "-iv", "0001020304050607"}, true,
       "e5c7cdde872bf27c43e934008c389c0f", 3, "bad decrypt",
       "FIPS 81 blocks without padding"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &t = cases[i];
    expect_refused(i, BadInput{with({"-c", t.cipher}, t.args), t.input_hex, t.status,
                               t.message, t.why},
                   t.decrypt ? "dec" : "enc");
  }
}

// A ciphertext under the wrong key, or with its last byte changed, fails
// the padding check for every padded cipher (for these fixed inputs).
TEST(Tool, BadDecrypt) {
  const Bytes msg = pattern(40, 3);
  for (const ToolCipher &c : tool_ciphers()) {
    if (c.environ()->block_size == 1) continue;
    SCOPED_TRACE(c.name);
    Result r = tool(with({"enc"}, key_args(c)), msg);
    ASSERT_EQ(r.status, 0);
    Bytes damaged = r.out;
    damaged.back() ^= 0x01;
    expect_refused(0, BadInput{key_args(c), "", 3, "bad decrypt", "damaged"}, "dec");
    write_file(path("damaged"), damaged);
    r = tool(with(with({"dec"}, key_args(c)), {"-in", path("damaged"), "-out", path("never")}));
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("bad decrypt"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(path("never")));
  }
}

// A decrypted last byte of 0 is no padding (cipher/padding.hpp, the one
// rule): one AES-128-CBC block whose plaintext ends in 00, made with the
// block interface, is refused by every path that checks padding, and none
// of them gives output.
TEST(LastByteZero, RefusedOnEveryPath) {
  const ToolCipher &c = cipher("aes-128-cbc");
  const Bytes key = hex(c.key), iv = hex(c.iv);
  Bytes plain = pattern(16, 7);
  plain[15] = 0;
  rijndael_keyState ek, dk;
  rijndael_cipherState cs;
  ASSERT_EQ(rijndael_makeKey(&ek, RIJNDAEL_KEY_ENCRYPT, 128, key.data()), 0);
  ASSERT_EQ(rijndael_makeKey(&dk, RIJNDAEL_KEY_DECRYPT, 128, key.data()), 0);
  ASSERT_EQ(rijndael_cipherInit(&cs, RIJNDAEL_MODE_CBC, iv.data()), 1);
  Bytes ct(16);
  ASSERT_EQ(rijndael_blockEncrypt(&cs, &ek, plain.data(), 128, ct.data()), 128);

  struct Outcome {
    int result;
    Bytes out;  // what the path gave as plaintext
  };
  struct Path {
    const char *src;
    std::function<Outcome()> run;
    int want;
  };
  const Path paths[] = {
      {"CIPHER_Final",
       [&] {
         CIPHER_Context ctx;
         memset(&ctx, 0, sizeof ctx);
         Bytes out(32, 0x5e);
         int n = -1, f = -1;
         CIPHER_Init(&ctx, c.environ(), key.data(), iv.data(), 0);
         CIPHER_Update(&ctx, out.data(), &n, ct.data(), 16);
         const int r = CIPHER_Final(&ctx, out.data() + n, &f);
         // count 0, and nothing written
         const bool clean = n == 0 && f == 0 && out == Bytes(32, 0x5e);
         return Outcome{r, clean ? Bytes{} : Bytes(out.begin(), out.begin() + 16)};
       },
       0},
      {"rijndael_padDecrypt",
       [&] {
         Bytes out(16, 0x5e);
         const int r = rijndael_padDecrypt(&cs, &dk, ct.data(), 16, out.data());
         return Outcome{r, out == Bytes(16, 0x5e) ? Bytes{} : out};
       },
       RIJNDAEL_ERR_DATA},
      {"the front-end model",
       [&] {
         zyntest::AesRef ref(false, RIJNDAEL_MODE_CBC, key.data(), 16, iv.data());
         zyntest::StreamModel model(16, false, ref);
         const zyntest::Step u = model.update(ct.data(), 16);
         const zyntest::Step f = model.final();
         return Outcome{f.ret, zyntest::cat(u.out, f.out)};
       },
       0},
      {"zyncipher dec",
       [&] {
         const Result r = tool(with({"dec"}, key_args(c)), ct);
         return Outcome{r.status, r.out};
       },
       3},
      {"zyncipher dec --enc-update-size 16",
       [&] {
         const Result r = tool(with({"dec", "--enc-update-size", "16"}, key_args(c)), ct);
         return Outcome{r.status, r.out};
       },
       3},
  };
  for (size_t i = 0; i < std::size(paths); ++i) {
    const Outcome o = paths[i].run();
    EXPECT_EQ(o.result, paths[i].want) << "case " << i << " (" << paths[i].src << ")";
    EXPECT_EQ(to_hex(o.out), "") << "case " << i << " (" << paths[i].src << ")";
  }
  // The tool's refusals in full: message, no output file, an existing one kept.
  const std::string ct_hex = to_hex(ct);
  expect_refused(0, BadInput{key_args(c), ct_hex.c_str(), 3, "bad decrypt", "last byte 0"}, "dec");
  expect_refused(1, BadInput{with({"--enc-update-size", "16"}, key_args(c)), ct_hex.c_str(), 3,
                             "bad decrypt", "last byte 0, --enc-update-size 16"},
                 "dec");
}

// --- the other commands -----------------------------------------------------

TEST(Tool, SelfTestPasses) {
  const Result r = tool({"selftest"});
  const std::string out(r.out.begin(), r.out.end());
  EXPECT_EQ(r.status, 0) << out << r.err;
  for (const char *line : {"AES        ok", "DES        ok", "front end  ok",
                           "selftest passed"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << " missing in:\n" << out;
  }
  const std::string count = std::to_string(zyntest::kDescriptorCount) + " descriptors";
  EXPECT_NE(out.find(count), std::string::npos) << count << " missing in:\n" << out;
}

// The verdict is the library's: with a des_ecb_encrypt that does not
// encrypt loaded before the library's, its self-test fails in the DES
// group, the front end's is not run, and the command exits 4.
TEST(Tool, SelfTestReportsTheLibrarysFailure) {
  zyntool::Child child;
  child.preload = ZYN_BROKEN_DES;
  const Result r = tool({"selftest"}, {}, child);
  const std::string out(r.out.begin(), r.out.end());
  EXPECT_EQ(r.status, 4) << out << r.err;
  for (const char *line : {"AES        ok       FIPS-197", "DES        FAILED   SP 800-20",
                           "front end  not run  10 descriptors", "selftest FAILED"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << " missing in:\n" << out;
  }
}

TEST(Tool, HelpVersionAndSpeed) {
  for (const char *cmd : {"enc", "dec", "selftest", "speed"}) {
    const Result r = tool({cmd, "--help"});
    const std::string out(r.out.begin(), r.out.end());
    EXPECT_EQ(r.status, 0) << cmd;
    EXPECT_NE(out.find("usage: zyncipher " + std::string(cmd)), std::string::npos) << out;
    EXPECT_NE(out.find("Exit codes: 0 success"), std::string::npos) << cmd;
  }
  Result r = tool({"--version"});
  EXPECT_EQ(r.status, 0);
  const std::string version(r.out.begin(), r.out.end());
  EXPECT_EQ(version.rfind("zyncipher " ZYN_TOOL_VERSION, 0), 0u) << version;
  // and the loaded library's, from zyncipher_version
  EXPECT_NE(version.find("libzyncipher.so.0 version " ZYN_TOOL_VERSION), std::string::npos)
      << version;
  r = tool({"frobnicate"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unknown command"), std::string::npos);
  r = tool({});
  EXPECT_EQ(r.status, 1);

  // A run as short as possible: only that it works and prints the table.
  r = tool({"speed", "--seconds", "0.01", "null", "aes-128-cbc", "des-ede3-cbc"});
  const std::string out(r.out.begin(), r.out.end());
  EXPECT_EQ(r.status, 0) << out << r.err;
  EXPECT_NE(out.find("16 KiB"), std::string::npos) << out;
  EXPECT_NE(out.find("null" + std::string(17, ' ') + "front end"), std::string::npos) << out;
  EXPECT_NE(out.find("aes-128-cbc" + std::string(10, ' ') + "block"), std::string::npos) << out;
  r = tool({"speed", "aes-64-cbc"});
  EXPECT_EQ(r.status, 1);
}

}  // namespace
