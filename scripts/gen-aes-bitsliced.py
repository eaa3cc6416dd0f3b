#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes the bitsliced AES engine's generated files from the circuits of
# scripts/aesbs/circuit.py (the S-box and its inverse, checked against
# FIPS-197 on every byte first):
#   aes/engine_bitsliced_circuit.inc  the circuits in C++ (emit_cpp.py);
#   aes/engine_bitsliced_arm.S        the rounds in ARM assembly (emit_arm.py):
#     each round a straight-line program (rounds.py), its operations in the
#     order recorded in the header of the .S in the tree (schedule.py),
#     registers given by regalloc.py, the code simulated against the
#     program before anything is written.
#
# usage: gen-aes-bitsliced.py [--search] [--stats]
#        gen-aes-bitsliced.py --check   (exit 1 if a file in the tree differs)
#   --search: find the schedules again instead of replaying the recorded
#             ones, and record what it found.
#   --stats:  instructions, moves and spill slots of each round on stderr.
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from aesbs import emit_arm, emit_cpp  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
ASM = os.path.join(ROOT, "aes", "engine_bitsliced_arm.S")
INC = os.path.join(ROOT, "aes", "engine_bitsliced_circuit.inc")


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def main(args):
    flags = {"--search", "--check", "--stats"}
    if any(a not in flags for a in args) or {"--search", "--check"} <= set(args):
        print("usage: gen-aes-bitsliced.py [--search | --check] [--stats]", file=sys.stderr)
        return 2
    recorded = None if "--search" in args else emit_arm.read_schedules(read(ASM))
    files = {INC: emit_cpp.generate(), ASM: emit_arm.generate(recorded, "--stats" in args)}
    if "--check" in args:
        bad = [p for p, text in files.items() if read(p) != text]
        for p in bad:
            print("%s differs from what %s writes" % (os.path.relpath(p, ROOT), sys.argv[0]))
        return 1 if bad else 0
    for p, text in files.items():
        with open(p, "w") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
