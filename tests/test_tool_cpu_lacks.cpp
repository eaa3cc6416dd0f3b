// SPDX-License-Identifier: MIT
// The zyncipher command of a build for an extension on a core without it:
// the ARMv8 Crypto Extensions engine under qemu-arm -cpu cortex-a15 (ARMv7,
// no AES in AT_HWCAP2), the NEON engine under -cpu cortex-r5f (ARMv7-R,
// VFPv3 and no NEON in AT_HWCAP).  ZYN_TOOL_EMULATOR is the build's
// emulator line with that -cpu, ZYN_TOOL_LACKS the extension's name and
// ZYN_TOOL_LACKS_OPTION the build option.  Every command that calls the
// library refuses with exit code 1 and a message naming the extension,
// instead of dying with SIGILL (132) in the first instruction of it; help
// and version need no library call and still work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_tool.hpp"

namespace {

using zyntool::Bytes;
using zyntool::Result;
using zyntool::show;
using zyntool::tool;

const char kKey[] = "2b7e151628aed2a6abf7158809cf4f3c";
const char kIv[] = "000102030405060708090a0b0c0d0e0f";

TEST(ToolOnACoreWithoutTheExtension, CommandsThatCallTheLibraryRefuse) {
  // Sixteen blocks: enough for the NEON engine's decryption, which would
  // die in its first instruction without the check.
  const Bytes input(256, 0x5a);
  const std::vector<std::vector<std::string>> commands = {
      {"selftest"},
      {"enc", "-c", "aes-128-cbc", "-K", kKey, "-iv", kIv},
      {"dec", "-c", "aes-128-cbc", "-K", kKey, "-iv", kIv},
      // DES runs no AES or NEON instruction, but the check comes before any
      // command.
      {"enc", "-c", "des-cbc", "-K", "0123456789abcdef", "-iv", "0011223344556677"},
      {"speed", "--seconds", "0.01", "aes-128-cbc"},
  };
  for (const std::vector<std::string> &args : commands) {
    const Result r = tool(args, input);
    EXPECT_EQ(r.status, 1) << show(args) << " (132: SIGILL)\n" << r.err;
    EXPECT_NE(r.err.find(std::string("zyncipher: this libzyncipher was built for ") +
                         ZYN_TOOL_LACKS +
                         ", which this CPU lacks; use a build without -D" +
                         ZYN_TOOL_LACKS_OPTION),
              std::string::npos)
        << show(args) << ":\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << show(args);
  }
}

TEST(ToolOnACoreWithoutTheExtension, HelpAndVersionStillWork) {
  const std::vector<std::vector<std::string>> commands = {
      {"--version"}, {"--help"}, {"selftest", "--help"}, {"enc", "--help"}};
  for (const std::vector<std::string> &args : commands) {
    const Result r = tool(args);
    EXPECT_EQ(r.status, 0) << show(args) << "\n" << r.err;
    EXPECT_FALSE(r.out.empty()) << show(args);
  }
}

}  // namespace
