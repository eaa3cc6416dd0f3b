// zyncipher: the command-line face of libzyncipher, for a developer's PC
// and for the device itself: encrypt and decrypt files through the
// streaming front end, run the built-in known answers, measure speed.
#include <cstdio>
#include <string>

#include "tool/ciphers.hpp"
#include "tool/commands.hpp"

#ifndef ZYNCIPHER_VERSION
#define ZYNCIPHER_VERSION "unknown"
#endif

namespace tool {

const char kExitCodesHelp[] =
    "Exit codes: 0 success; 1 bad arguments (option, cipher name, key or IV\n"
    "length, hex); 2 input or output error; 3 bad decrypt (wrong padding or\n"
    "length of the last block); 4 self-test failure, or the library refused\n"
    "a call.  On failure nothing is written.\n";

namespace {

void print_help() {
  std::printf(
      "usage: zyncipher COMMAND [OPTIONS]\n\n"
      "  enc       encrypt a file or standard input\n"
      "  dec       decrypt a file or standard input\n"
      "  selftest  run the built-in known answers (do this first on a device)\n"
      "  speed     measure MB/s of every cipher\n\n"
      "  zyncipher COMMAND --help   options of a command\n"
      "  zyncipher --version        versions of the tool and the library\n\n"
      "Ciphers: %s\n\n%s",
      cipher_names().c_str(), kExitCodesHelp);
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
  if (cmd == "enc" || cmd == "dec") return run_crypt(cmd == "enc", argc - 2, argv + 2);
  if (cmd == "selftest") return run_selftest(argc - 2, argv + 2);
  if (cmd == "speed") return run_speed(argc - 2, argv + 2);
  if (cmd == "-h" || cmd == "--help" || cmd == "help") {
    print_help();
    return kOk;
  }
  if (cmd == "--version") {
    std::printf("zyncipher %s (libzyncipher.so.0)\n", ZYNCIPHER_VERSION);
    return kOk;
  }
  std::fprintf(stderr, "zyncipher: unknown command '%s' (try zyncipher --help)\n",
               cmd.c_str());
  return kUsage;
}
