// SPDX-License-Identifier: MIT
// zyncipher selftest: the loaded library's own known answers
// (zyncipher_selftest, cipher.h), one line per group, and the AES engine
// that served them.
#include <cstdio>
#include <string>

#include <zyncipher/cipher.h>

#include "tool/ciphers.hpp"
#include "tool/commands.hpp"
#include "tool/util.hpp"

namespace tool {
namespace {

// A group of zyncipher_selftest, in the order the library runs them.
struct Group {
  // Compared with the return value of zyncipher_selftest. The verdicts rely on these numbers
  // rising in the order in which the groups run.
  int number;
  const char *family;
  // A std::string because the front end's text is put together at run time from kCipherCount.
  std::string what;
};

}  // namespace

// Takes no arguments but the help option, so the loop returns on the first one it sees: kOk after
// the help text, kUsage for anything else. The known answers run only when the argument list is
// empty.
int run_selftest(int argc, char **argv) {
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::printf(
          "usage: zyncipher selftest\n\n"
          "Runs the known answers of the loaded libzyncipher\n"
          "(zyncipher_selftest) and prints one line per group:\n"
          "  AES        FIPS-197 C.1-C.3 (key schedule, both directions),\n"
          "             SP 800-38A F.2.1/F.2.2 CBC and F.3.1 CFB-1\n"
          "  DES        SP 800-20 known answers, FIPS 81 ECB and CBC, triple DES\n"
          "             (NIST CAVP TCBCMMT3)\n"
          "  front end  a padded round trip through every descriptor, and the\n"
          "             CBC examples through the AES-128, AES-128 standard CBC (in\n"
          "             two updates, the chain carried), DES and DES3 descriptors\n"
          "The first group that fails ends the run: the groups after it are\n"
          "shown as not run.\n\n"
          "%s",
          kExitCodesHelp);
      return kOk;
    }
    complain("selftest takes no arguments, not '" + a + "'");
    return kUsage;
  }
  const int failed = zyncipher_selftest();
  const Group groups[] = {
      {ZYNCIPHER_SELFTEST_AES, "AES",
       "FIPS-197 C.1-C.3, SP 800-38A F.2.1-F.2.2 CBC, F.3.1 CFB-1"},
      {ZYNCIPHER_SELFTEST_DES, "DES",
       "SP 800-20, FIPS 81 ECB and CBC, triple DES CAVP TCBCMMT3"},
      {ZYNCIPHER_SELFTEST_FRONT_END, "front end",
       std::to_string(kCipherCount) +
           " descriptors padded round trip, CBC examples"},
  };
  // True once the result is explained by the table: at once on success, otherwise when a row's
  // number matches. If it stays false, the extra line after the table reports the raw number.
  bool known = failed == ZYNCIPHER_SELFTEST_OK;
  for (const Group &g : groups) {
    // The library names just one failing group, so the other verdicts follow from the order: when
    // the DES group fails, AES keeps "ok", DES shows "FAILED" and the front end shows "not run".
    const char *verdict = "ok";
    if (failed == g.number) {
      verdict = "FAILED";
      known = true;
    } else if (failed != ZYNCIPHER_SELFTEST_OK && failed < g.number) {
      verdict = "not run";
    }
    std::printf("%-10s %-8s %s\n", g.family, verdict, g.what.c_str());
  }
  // A group this tool does not know: a newer library than its header.
  if (!known) std::printf("%-10s %-8s group %d\n", "library", "FAILED", failed);
  std::printf("AES engine %s\n", aes_engine().c_str());
  std::printf("%s\n", failed == ZYNCIPHER_SELFTEST_OK ? "selftest passed"
                                                       : "selftest FAILED");
  std::fflush(stdout);
  return failed == ZYNCIPHER_SELFTEST_OK ? kOk : kFailed;
}

}  // namespace tool
