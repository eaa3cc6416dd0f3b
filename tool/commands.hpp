// SPDX-License-Identifier: MIT
// The subcommands of the zyncipher command; each returns an exit code
// (tool::Exit).
#ifndef ZYNCIPHER_TOOL_COMMANDS_HPP
#define ZYNCIPHER_TOOL_COMMANDS_HPP

namespace tool {

int run_crypt(bool encrypt, int argc, char **argv);
int run_selftest(int argc, char **argv);
int run_speed(int argc, char **argv);

// The exit-code paragraph shared by the help texts.
extern const char kExitCodesHelp[];

}  // namespace tool

#endif
