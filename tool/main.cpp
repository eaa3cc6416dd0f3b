// SPDX-License-Identifier: MIT
// zyncipher: the command-line face of libzyncipher, for a developer's PC
// and for the device itself: encrypt and decrypt files through the
// streaming front end, run the built-in known answers, measure speed.
#include <cstdio>
#include <string>

#include <zyncipher/cipher.h>

#include "tool/ciphers.hpp"
#include "tool/commands.hpp"

#ifndef ZYNCIPHER_VERSION
#define ZYNCIPHER_VERSION "unknown"
#endif

namespace tool {

const char kExitCodesHelp[] =
    "Exit codes: 0 success; 1 bad arguments (option, value, cipher name, key\n"
    "or IV length, hex, a key or IV file's contents), or a CPU without the\n"
    "instructions the library was built for; 2 input or output error (a key\n"
    "or IV file that cannot be read included); 3 bad decrypt (wrong padding\n"
    "or length of the last block); 4 self-test failure, or the library\n"
    "refused a call.  Ended by a signal, the shell shows 128 + its number:\n"
    "130 SIGINT, 143 SIGTERM, 129 SIGHUP, 141 SIGPIPE (the reader of\n"
    "standard output went away), 134 SIGABRT (out of memory).  On failure a\n"
    "file named by -out keeps what it had.\n";

namespace {

void print_help() {
  std::printf(
      "usage: zyncipher COMMAND [OPTIONS]\n\n"
      "  enc       encrypt a file or standard input\n"
      "  dec       decrypt a file or standard input\n"
      "  selftest  run the library's known answers (do this first on a device)\n"
      "  speed     measure MB/s (10^6 bytes per second) and key setup times\n\n"
      "  zyncipher COMMAND --help   options of a command\n"
      "  zyncipher --version        versions of the tool and the library\n\n"
      "Ciphers: %s\n\n%s",
      cipher_names(9, 9).c_str(), kExitCodesHelp);
}

}  // namespace
}  // namespace tool

int main(int argc, char **argv) {
  using namespace tool;
  if (argc < 2) {
    print_help();
    return kUsage;
  }
  const std::string cmd = argv[1];
  // The commands that call the library, unless asked for their help (an
  // -h or --help first prints it without a call).
  if (cmd == "enc" || cmd == "dec" || cmd == "selftest" || cmd == "speed") {
    const std::string first = argc > 2 ? argv[2] : "";
    if (first != "-h" && first != "--help" && !cpu_runs_library()) return kUsage;
  }
  if (cmd == "enc" || cmd == "dec") return run_crypt(cmd == "enc", argc - 2, argv + 2);
  if (cmd == "selftest") return run_selftest(argc - 2, argv + 2);
  if (cmd == "speed") return run_speed(argc - 2, argv + 2);
  if (cmd == "-h" || cmd == "--help" || cmd == "help") {
    print_help();
    return kOk;
  }
  if (cmd == "--version") {
    // The library's version is that of the copy loaded now, which may
    // differ from the one the tool was built with.
    std::printf("zyncipher %s (libzyncipher.so.0 version %s)\n",
                ZYNCIPHER_VERSION, zyncipher_version());
    return kOk;
  }
  std::fprintf(stderr, "zyncipher: unknown command '%s' (try zyncipher --help)\n",
               cmd.c_str());
  return kUsage;
}
