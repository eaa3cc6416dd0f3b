#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes aes/engine_neon_arm.S, the rounds of the NEON bitsliced AES engine,
# from the circuits of scripts/aesbs/neon_circuit.py (checked against FIPS-197
# on every byte first) by scripts/aesbs/neon.py, which simulates the code
# against each round's program before anything is written.
#
# usage: gen-aes-neon.py [--search | --check] [--stats]
#        gen-aes-neon.py --search-circuit
#   --check: exit 1 if the file in the tree differs.
#   --search: find the rounds' schedules again (a few minutes) instead of
#   replaying the ones recorded in the file in the tree, and record them.
#   --stats: instructions and spill slots of each round on stderr.
#   --search-circuit: the inverse S-box's linear layers and the inversion
#   in GF(2^4) of the middle layer searched anew and printed (scripts/aesbs/
#   neon_circuit.py records them), some minutes.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from aesbs import neon, schedule  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
ASM = os.path.join(ROOT, "aes", "engine_neon_arm.S")


def main(args):
    if args == ["--search-circuit"]:
        from aesbs import neon_circuit
        top, bottom = neon_circuit.search_inverse(20)
        print("INV_TOP:\n" + top + "\nINV_BOTTOM:\n" + bottom)
        print("MIDDLE, the inversion:\n" + neon_circuit.search_inversion(60))
        return 0
    if (any(a not in ("--check", "--search", "--stats") for a in args)
            or {"--search", "--check"} <= set(args)):
        print("usage: gen-aes-neon.py [--search | --check] [--stats]", file=sys.stderr)
        return 2
    recorded = None
    if "--search" not in args:
        try:
            with open(ASM) as f:
                recorded = schedule.read_recorded(f.read())
        except FileNotFoundError:
            recorded = {}
    text = neon.generate(recorded, "--stats" in args)
    if "--check" in args:
        try:
            with open(ASM) as f:
                same = f.read() == text
        except FileNotFoundError:
            same = False
        if not same:
            print("%s differs from what %s writes" % (os.path.relpath(ASM, ROOT), sys.argv[0]))
        return 0 if same else 1
    with open(ASM, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
