#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Secret independence of the library's 32-bit ARM machine code, traced.

Loads the ARM shared object (little-endian EABI, soft or hard float) into
the Unicorn CPU emulator, maps and relocates it here (R_ARM_RELATIVE,
R_ARM_ABS32, R_ARM_GLOB_DAT, R_ARM_JUMP_SLOT, bound at load), serves its
three imports (memcpy, memset, memcmp) with small ARM routines that are
traced like the library, and calls the exported functions as a program
would (AAPCS: arguments in r0-r3, the rest on the stack).

Every group of calls below runs twice, with different keys, IVs and data
at the same addresses and of the same lengths, from the same machine state.
Its trace is everything through which a secret could reach timing: each
instruction executed (its address), the outcome of each conditionally
executed instruction (ARM condition field, Thumb-2 IT blocks and
conditional branches, against the flags), both operands of each integer
multiply and divide (the early-terminating multipliers of ARM7/ARM9 and
Cortex-M3 take time by their operands' size), and the address and size of
each memory read and write.  A group whose two traces are the same is
clean; any difference is a leak, and the first one is shown with the
events around it.  The traces are hashed as they are made, in chunks, and
only the chunk holding the first difference is kept (from reruns).

usage: trace_constant_time.py LIBRARY [--clean SEL] [--leak SEL]
                              [--report SEL] [--blocks N] [--cpu MODEL]
                              [--list]
  SEL: group names and families, comma-separated: all, aes, des, null, or a
  group (--list prints them).  --clean groups must be clean, --leak groups
  must each leak (to show the check sees leaks where they are), --report
  groups are only printed.  Exit status 0 when every expectation holds, 1
  when one does not, 2 on a fault of the harness (a wrong result, an
  unsupported relocation or import, an emulator error).
  N: blocks of the ECB and CBC groups (9), the padded and streamed
  messages 3 bytes short of N blocks.
  MODEL: the emulated core (926, 1176, a9, max); by default the one the
  shared object's build attributes name: ARM926 for ARMv5TE, Cortex-A9
  for ARMv7-A, the emulator's ARMv8 model for ARMv8 (AES instructions).
  Needs Debian's python3-unicorn and python3-pyelftools.
"""

import argparse
import hashlib
import random
import shutil
import subprocess
import sys
import time
from array import array

try:
    from elftools.elf.elffile import ELFFile
    from elftools.elf.relocation import RelocationSection
    from elftools.elf.sections import ARMAttributesSection
    import unicorn
    import unicorn.arm_const as arm
except ImportError as e:  # pragma: no cover - depends on the machine
    sys.stderr.write("trace_constant_time: %s: install python3-unicorn and "
                     "python3-pyelftools (Debian)\n" % e)
    sys.exit(2)


class HarnessFault(Exception):
    """A fault of this program or of the emulation, not a finding."""


class Diverged(Exception):
    """The second run's trace left the first run's: the group leaks."""


# --- memory layout ------------------------------------------------------------
LIB_BASE = 0x10000000
HELPER_BASE = 0x20000000    # memcpy, memset, memcmp, the return address
WORK_BASE = 0x30000000      # the buffers the calls get
WORK_SIZE = 0x10000
STACK_BASE = 0x40000000
STACK_SIZE = 0x40000
PAGE = 0x1000

# Byte loops in ARM state (ARMv4T and later).  memcmp stops at the first
# differing byte, as C libraries do: a comparison of secret bytes through
# it shows as a leak.
HELPERS = {
    "memcpy": [0xe1a03000,   # mov    r3, r0
               0xe2522001,   # 1: subs r2, r2, #1
               0xa4d1c001,   # ldrbge ip, [r1], #1
               0xa4c3c001,   # strbge ip, [r3], #1
               0xcafffffb,   # bgt    1b
               0xe12fff1e],  # bx     lr
    "memset": [0xe1a03000,   # mov    r3, r0
               0xe2522001,   # 1: subs r2, r2, #1
               0xa4c31001,   # strbge r1, [r3], #1
               0xcafffffc,   # bgt    1b
               0xe12fff1e],  # bx     lr
    "memcmp": [0xe2522001,   # 1: subs r2, r2, #1
               0xb3a00000,   # movlt  r0, #0
               0xb12fff1e,   # bxlt   lr
               0xe4d03001,   # ldrb   r3, [r0], #1
               0xe4d1c001,   # ldrb   ip, [r1], #1
               0xe053300c,   # subs   r3, r3, ip
               0x0afffff8,   # beq    1b
               0xe1a00003,   # mov    r0, r3
               0xe12fff1e],  # bx     lr
}
STOP_WORD = 0xe1200070       # bkpt 0: where every call returns to

# Probes of the tracer itself, run before the groups: pairs of inputs for
# which only one kind of event may tell the runs apart (a condition's
# outcome, a multiplier operand, a memory address), and the same inputs
# twice, which must trace the same.  (name, first core that runs it, Thumb,
# code, [(r0, r1) of run 1, of run 2, the event kind that must differ]).
PROBES = [
    ("ARM condition field", "926", False,
     [0xe1500001,               # cmp    r0, r1
      0xb3a02001,               # movlt  r2, #1
      0xe12fff1e],              # bx     lr
     [((1, 2), (2, 1), "cond")]),
    ("ARM multiplies", "926", False,
     [0xe0020190,               # mul    r2, r0, r1
      0xe1630180,               # smulbb r3, r0, r1
      0xe12fff1e],              # bx     lr
     [((3, 5), (7, 5), "mul"), ((3, 5), (3, 9), "mul")]),
    ("ARM load address", "926", False,
     [0xe5902000,               # ldr    r2, [r0]
      0xe12fff1e],              # bx     lr
     [((WORK_BASE, 0), (WORK_BASE + 4, 0), "mem")]),
    ("Thumb conditional branch, MULS", "926", True,
     [0xd0004288,               # cmp r0, r1; beq 1f
      0x434246c0,               # nop (mov r8, r8); 1: muls r2, r0
      0x46c04770],              # bx lr; nop
     [((1, 1), (1, 2), "cond"), ((3, 5), (7, 5), "mul")]),
    ("Thumb-2 IT block, MUL.W", "a9", True,
     [0xbfb44288,               # cmp r0, r1; ite lt
      0x22022201,               # movlt r2, #1; movge r2, #2
      0xf301fb00,               # mul.w r3, r0, r1
      0x46c04770],              # bx lr; nop
     [((1, 2), (2, 1), "cond"), ((1, 5), (3, 5), "mul")]),
]
CORE_ORDER = ("926", "1176", "a9", "max")

R_ARM_ABS32, R_ARM_GLOB_DAT, R_ARM_JUMP_SLOT, R_ARM_RELATIVE = 2, 21, 22, 23

# Cores by Tag_CPU_arch: up to ARMv5TEJ, ARMv6 (and v6K, v6T2), ARMv7,
# ARMv8.
CPU_MODELS = {"926": arm.UC_CPU_ARM_926, "1176": arm.UC_CPU_ARM_1176,
              "a9": arm.UC_CPU_ARM_CORTEX_A9, "max": arm.UC_CPU_ARM_MAX}


def cpu_for_arch(tag):
    if tag <= 5:
        return "926"
    if tag <= 9:
        return "1176"
    if tag == 10:
        return "a9"
    return "max"


# --- trace events -------------------------------------------------------------
# Each event is one 64-bit word: a kind in the top bits and its data.
EV_EXEC = 1 << 60      # | address
EV_COND = 2 << 60      # | address << 1 | passed: a conditional instruction
EV_MULOP = 3 << 60     # | operand value
EV_MEM = 4 << 60       # | write << 40 | size << 32 | address
CHUNK = 1 << 15        # events per hashed chunk
MAX_EVENTS = 1 << 28   # a runaway loop is a fault

REGS = [getattr(arm, "UC_ARM_REG_R%d" % i) for i in range(13)] + [
    arm.UC_ARM_REG_SP, arm.UC_ARM_REG_LR, arm.UC_ARM_REG_PC]


def _cond_table():
    """passes[cond][nzcv]: ARM condition codes (ARM ARM, A8.3)."""
    t = []
    for cond in range(16):
        row = []
        for f in range(16):
            n, z, c, v = (f >> 3) & 1, (f >> 2) & 1, (f >> 1) & 1, f & 1
            base = [z, c, n, v, c and not z, n == v, not z and n == v,
                    True][cond >> 1]
            r = bool(base)
            if cond & 1 and cond != 15:
                r = not r
            row.append(1 if r or cond >= 14 else 0)
        t.append(row)
    return t


PASSES = _cond_table()


def arm_multiply_operands(w):
    """The two source registers of an ARM-state multiply or divide, or None:
    MUL/MLA/MLS/UMULL/UMLAL/SMULL/SMLAL/UMAAL, the halfword multiplies
    (SMLA<x><y>, SMULW<y>, ...), the ARMv6 dual and most-significant-word
    multiplies and SDIV/UDIV."""
    if w >> 28 == 15:
        return None
    if (w & 0x0F0000F0) == 0x00000090 or (w & 0x0F900090) == 0x01000080 or \
            (w & 0x0F800010) == 0x07000010:
        return ((w >> 8) & 15, w & 15)
    return None


def it_conditions(hw):
    """The conditions of the instructions an IT instruction governs."""
    state, conds = hw & 0xFF, []
    while state & 0xF:
        conds.append(state >> 4)
        state = (state & 0xE0) | ((state << 1) & 0x1F)
    return conds


# --- the emulated program -------------------------------------------------------
class Library:
    """The shared object, loaded and relocated in an emulator."""

    def __init__(self, path, cpu=None):
        self.path = path
        with open(path, "rb") as f:
            self.elf = ELFFile(f)
            self._load(f, cpu)

    def _load(self, f, cpu):
        elf = self.elf
        if elf["e_machine"] != "EM_ARM" or elf.elfclass != 32 or not elf.little_endian:
            raise HarnessFault("%s: not a little-endian 32-bit ARM ELF file" % self.path)
        if cpu is None:
            cpu = "926"
            for sec in elf.iter_sections():
                if isinstance(sec, ARMAttributesSection):
                    for sub in sec.iter_subsections():
                        for ss in sub.iter_subsubsections():
                            for at in ss.iter_attributes():
                                if at.tag == "TAG_CPU_ARCH":
                                    cpu = cpu_for_arch(at.value)
        self.cpu = cpu
        uc = unicorn.Uc(unicorn.UC_ARCH_ARM, unicorn.UC_MODE_ARM)
        uc.ctl_set_cpu_model(CPU_MODELS[cpu])
        self.uc = uc

        # Segments.
        loads = [s for s in elf.iter_segments() if s["p_type"] == "PT_LOAD"]
        top = max(s["p_vaddr"] + s["p_memsz"] for s in loads)
        self.lib_size = (top + PAGE - 1) & ~(PAGE - 1)
        uc.mem_map(LIB_BASE, self.lib_size)
        image = bytearray(self.lib_size)
        for s in loads:
            data = s.data()
            image[s["p_vaddr"]:s["p_vaddr"] + len(data)] = data
        self.writable = []
        self.text = []
        for s in loads:
            lo, hi = s["p_vaddr"], s["p_vaddr"] + s["p_memsz"]
            (self.writable if s["p_flags"] & 2 else []).append((lo, hi))
            if s["p_flags"] & 1:
                self.text.append((LIB_BASE + lo, LIB_BASE + hi))

        # Helpers and the return address.
        uc.mem_map(HELPER_BASE, PAGE)
        self.helpers = {}
        code = bytearray()
        for name, words in HELPERS.items():
            self.helpers[name] = HELPER_BASE + len(code)
            code += array("I", words).tobytes()
        self.stop = HELPER_BASE + len(code)
        code += array("I", [STOP_WORD]).tobytes()
        self.probes = []
        for name, core, thumb, words, cases in PROBES:
            if CORE_ORDER.index(core) <= CORE_ORDER.index(cpu):
                self.probes.append((name, HELPER_BASE + len(code) + thumb, cases))
                code += array("I", words).tobytes()
        uc.mem_write(HELPER_BASE, bytes(code))
        self.helper_end = HELPER_BASE + len(code)

        # Symbols (the dynamic ones: exports, and the imports resolved).
        dynsym = elf.get_section_by_name(".dynsym")
        self.exports = {}
        for sym in dynsym.iter_symbols():
            if sym["st_shndx"] != "SHN_UNDEF" and sym.name:
                self.exports[sym.name] = LIB_BASE + sym["st_value"]
        self.names = []   # (address, size, name) of functions, for messages
        symtab = elf.get_section_by_name(".symtab") or dynsym
        for sym in symtab.iter_symbols():
            if sym["st_info"]["type"] == "STT_FUNC" and sym["st_shndx"] != "SHN_UNDEF":
                self.names.append((LIB_BASE + (sym["st_value"] & ~1), sym["st_size"], sym.name))
        self.names.sort()
        demangler = shutil.which("c++filt")
        if demangler:
            out = subprocess.run([demangler], input="\n".join(n for _, _, n in self.names),
                                 capture_output=True, text=True).stdout.split("\n")
            if len(out) >= len(self.names):
                self.names = [(a, z, d) for (a, z, _), d in zip(self.names, out)]
        self.sections = [(LIB_BASE + s["sh_addr"], LIB_BASE + s["sh_addr"] + s["sh_size"], s.name)
                         for s in elf.iter_sections() if s["sh_flags"] & 2 and s["sh_size"]]

        # Relocations, all bound now.
        for sec in elf.iter_sections():
            if not isinstance(sec, RelocationSection) or not sec["sh_flags"] & 2:
                continue
            if sec.is_RELA():
                raise HarnessFault("%s: RELA relocations on ARM" % sec.name)
            syms = elf.get_section(sec["sh_link"])
            for rel in sec.iter_relocations():
                off, kind = rel["r_offset"], rel["r_info_type"]
                place = int.from_bytes(image[off:off + 4], "little")
                if kind == R_ARM_RELATIVE:
                    value = LIB_BASE + place
                elif kind in (R_ARM_ABS32, R_ARM_GLOB_DAT, R_ARM_JUMP_SLOT):
                    s = self._resolve(syms.get_symbol(rel["r_info_sym"]))
                    value = s + place if kind == R_ARM_ABS32 else s
                else:
                    raise HarnessFault("unsupported relocation type %d at 0x%x" % (kind, off))
                image[off:off + 4] = (value & 0xFFFFFFFF).to_bytes(4, "little")
        uc.mem_write(LIB_BASE, bytes(image))
        self.pristine = [(LIB_BASE + lo, bytes(image[lo:hi])) for lo, hi in self.writable]

        uc.mem_map(WORK_BASE, WORK_SIZE)
        uc.mem_map(STACK_BASE, STACK_SIZE)
        if cpu != "926":
            # Coprocessors 10 and 11 (VFP, Advanced SIMD) usable, FPEXC.EN.
            uc.reg_write(arm.UC_ARM_REG_C1_C0_2, uc.reg_read(arm.UC_ARM_REG_C1_C0_2) | (0xF << 20))
            uc.reg_write(arm.UC_ARM_REG_FPEXC, 0x40000000)
        uc.reg_write(arm.UC_ARM_REG_SP, STACK_BASE + STACK_SIZE - 256)
        self.context = uc.context_save()

    def _resolve(self, sym):
        if sym["st_shndx"] != "SHN_UNDEF":
            return LIB_BASE + sym["st_value"]
        if sym.name in self.helpers:
            return self.helpers[sym.name]
        if sym["st_info"]["bind"] == "STB_WEAK":
            return 0
        raise HarnessFault("import %s: the library may import only memcpy, memset "
                           "and memcmp" % sym.name)

    def where(self, addr):
        """A name for an address, for messages."""
        if HELPER_BASE <= addr < self.helper_end:
            for name, a in sorted(self.helpers.items(), key=lambda x: -x[1]):
                if addr >= a:
                    return "%s (the harness's)" % name
        if LIB_BASE <= addr < LIB_BASE + self.lib_size:
            best = None
            for a, size, name in self.names:
                if a <= addr < a + max(size, 1):
                    best = "%s+0x%x" % (name, addr - a)
            if best:
                return best
            for lo, hi, name in self.sections:
                if lo <= addr < hi:
                    return "%s+0x%x" % (name, addr - lo)
            return "library+0x%x" % (addr - LIB_BASE)
        if WORK_BASE <= addr < WORK_BASE + WORK_SIZE:
            return "buffer+0x%x" % (addr - WORK_BASE)
        if STACK_BASE <= addr < STACK_BASE + STACK_SIZE:
            return "stack top-0x%x" % (STACK_BASE + STACK_SIZE - addr)
        return "0x%x" % addr


class Tracer:
    """Hooks that turn execution into events, hashed chunk by chunk."""

    def __init__(self, lib):
        self.lib = lib
        self.on = False
        self.insn = {}          # address -> event word, or a handler
        self.it = []            # conditions still due from an IT instruction
        self.reset(None, ())
        uc = lib.uc
        uc.hook_add(unicorn.UC_HOOK_CODE, self._code)
        uc.hook_add(unicorn.UC_HOOK_MEM_READ | unicorn.UC_HOOK_MEM_WRITE, self._mem)

    def reset(self, reference, capture, stop_after=None):
        """A new run: compare against reference (chunk digests) if given,
        keep the raw events of the chunks in capture."""
        self.buf = []
        self.digests = []
        self.reference = reference
        self.capture = set(capture)
        self.captured = {}
        self.stop_after = stop_after
        self.diverged = None
        self.events = 0
        self.it = []

    def _flush(self):
        buf = self.buf
        i = len(self.digests)
        d = hashlib.blake2b(array("Q", buf).tobytes(), digest_size=16).digest()
        self.digests.append(d)
        if i in self.capture:
            self.captured[i] = list(buf)
        self.events += len(buf)
        self.buf = []
        ref = self.reference
        if ref is not None and (i >= len(ref) or ref[i] != d):
            self.diverged = i
            self.lib.uc.emu_stop()
        elif self.stop_after is not None and i >= self.stop_after:
            self.diverged = i
            self.lib.uc.emu_stop()
        elif self.events > MAX_EVENTS:
            raise HarnessFault("more than %d events: a runaway loop" % MAX_EVENTS)

    def finish(self):
        if self.buf:
            self._flush()
        ref = self.reference
        if self.diverged is None and ref is not None and len(ref) != len(self.digests):
            self.diverged = len(self.digests)

    # The instruction hook: the common case (an unconditional instruction
    # that is no multiply) is one dictionary look-up and one append.
    # Thumb-2 IT blocks: the emulator calls the hook only for the
    # instructions whose condition passes, so an instruction of the block
    # that is not reached in order failed its condition.
    def _code(self, uc, addr, size, _):
        if not self.on:
            return
        e = self.insn.get(addr)
        if e is None:
            e = self._classify(uc, addr, size)
        buf, it = self.buf, self.it
        cond = None
        while it:
            a, c = it.pop(0)
            if a == addr:
                cond = c
                break
            buf.append(EV_COND | a << 1)
        if e.__class__ is int:
            buf.append(e)
        else:
            e(uc, buf)      # an IT instruction starts a new list
        if cond is not None:
            buf.append(EV_COND | addr << 1 | PASSES[cond][uc.reg_read(arm.UC_ARM_REG_CPSR) >> 28])
        if len(buf) >= CHUNK:
            self._flush()

    def _mem(self, uc, access, addr, size, value, _):
        if self.on:
            self.buf.append(EV_MEM | ((access == unicorn.UC_MEM_WRITE) << 40) | (size << 32) | addr)

    def _classify(self, uc, addr, size):
        """What the instruction at addr adds to the trace, decided once."""
        ev = EV_EXEC | addr
        raw = bytes(uc.mem_read(addr, size))
        thumb = uc.reg_read(arm.UC_ARM_REG_CPSR) & 0x20
        cond, ops, it = None, None, None
        if not thumb:
            w = int.from_bytes(raw, "little")
            if w >> 28 < 14:
                cond = w >> 28
            ops = arm_multiply_operands(w)
        elif size == 2:
            hw = int.from_bytes(raw, "little")
            if (hw & 0xFF00) == 0xBF00 and hw & 0xF:
                # The addresses of the instructions it governs.
                it, a = [], addr + 2
                for c in it_conditions(hw):
                    it.append((a, c))
                    first = int.from_bytes(bytes(uc.mem_read(a, 2)), "little")
                    a += 4 if first >> 11 in (0x1D, 0x1E, 0x1F) else 2
            elif (hw & 0xF000) == 0xD000 and (hw >> 8) & 0xF < 14:
                cond = (hw >> 8) & 0xF            # B<cond>, T1
            elif (hw & 0xFFC0) == 0x4340:
                ops = ((hw >> 3) & 7, hw & 7)     # MULS
        else:
            hw1 = int.from_bytes(raw[:2], "little")
            hw2 = int.from_bytes(raw[2:], "little")
            if (hw1 & 0xF800) == 0xF000 and (hw2 & 0xD000) == 0x8000 and (hw1 >> 6) & 0xF < 14:
                cond = (hw1 >> 6) & 0xF           # B<cond>, T3
            elif (hw1 & 0xFF00) == 0xFB00:
                ops = (hw1 & 15, hw2 & 15)        # multiplies, divides
        if cond is None and ops is None and it is None:
            e = ev
        else:
            ra = REGS[ops[0]] if ops else None
            rb = REGS[ops[1]] if ops else None
            tracer = self

            def e(uc, buf):
                buf.append(ev)
                if ops:
                    buf.append(EV_MULOP | uc.reg_read(ra))
                    buf.append(EV_MULOP | uc.reg_read(rb))
                if cond is not None:
                    buf.append(EV_COND | addr << 1 |
                               PASSES[cond][uc.reg_read(arm.UC_ARM_REG_CPSR) >> 28])
                if it:
                    tracer.it = list(it)
        self.insn[addr] = e
        return e

    def describe(self, ev):
        kind, low = ev & (15 << 60), ev & 0xFFFFFFFF
        lib = self.lib
        if kind == EV_EXEC:
            return "executes 0x%08x %s" % (low, lib.where(low))
        if kind == EV_COND:
            at = (ev >> 1) & 0xFFFFFFFF
            return "  condition of 0x%08x %s" % (at, "passes" if ev & 1 else "fails")
        if kind == EV_MULOP:
            return "  multiplier operand 0x%08x" % low
        write, size = (ev >> 40) & 1, (ev >> 32) & 0xFF
        return "  %s %d byte%s at 0x%08x %s" % ("writes" if write else "reads", size,
                                              "" if size == 1 else "s", low, lib.where(low))


class Run:
    """One run of a group: the machine reset, then calls with secrets."""

    def __init__(self, lib, tracer, seed):
        self.lib, self.tracer = lib, tracer
        self.uc = lib.uc
        self.rng = random.Random(seed)
        self.seed = seed
        self.next = WORK_BASE
        for addr, data in lib.pristine:
            self.uc.mem_write(addr, data)
        self.uc.mem_write(WORK_BASE, bytes(WORK_SIZE))
        self.uc.mem_write(STACK_BASE, bytes(STACK_SIZE))

    def secret(self, n):
        return self.rng.randbytes(n)

    def alloc(self, n, data=None):
        addr = self.next
        self.next += (n + 15) & ~15
        if self.next > WORK_BASE + WORK_SIZE:
            raise HarnessFault("work area full")
        if data is not None:
            self.uc.mem_write(addr, bytes(data))
        return addr

    def put(self, data):
        return self.alloc(len(data), data)

    def write(self, addr, data):
        self.uc.mem_write(addr, bytes(data))

    def read(self, addr, n):
        return bytes(self.uc.mem_read(addr, n))

    def word(self, addr):
        return int.from_bytes(self.read(addr, 4), "little", signed=True)

    def call(self, name, *args, traced=True):
        """Calls an exported function; returns r0 as a signed int."""
        lib, uc = self.lib, self.uc
        if isinstance(name, int):
            entry = name
        elif name in lib.exports:
            entry = lib.exports[name]
        else:
            raise HarnessFault("%s is not exported" % name)
        uc.context_restore(lib.context)
        sp = STACK_BASE + STACK_SIZE - 256
        stacked = [a & 0xFFFFFFFF for a in args[4:]]
        sp -= (4 * len(stacked) + 7) & ~7
        if stacked:
            uc.mem_write(sp, array("I", stacked).tobytes())
        for i, a in enumerate(args[:4]):
            uc.reg_write(REGS[i], a & 0xFFFFFFFF)
        uc.reg_write(arm.UC_ARM_REG_SP, sp)
        uc.reg_write(arm.UC_ARM_REG_LR, lib.stop)
        self.tracer.on = traced
        try:
            uc.emu_start(entry, lib.stop)
        except unicorn.UcError as e:
            pc = uc.reg_read(arm.UC_ARM_REG_PC)
            raise HarnessFault("%s: emulator error %s at 0x%08x %s" % (name, e, pc, lib.where(pc)))
        finally:
            self.tracer.on = False
        if self.tracer.diverged is not None:
            raise Diverged()
        if uc.reg_read(arm.UC_ARM_REG_PC) != lib.stop:
            raise HarnessFault("%s did not return" % name)
        r0 = uc.reg_read(arm.UC_ARM_REG_R0)
        return r0 - (1 << 32) if r0 & 0x80000000 else r0

    def expect(self, ok, what):
        if not ok:
            raise HarnessFault("%s (run with seed %d)" % (what, self.seed))


# --- the groups -------------------------------------------------------------------
KEY_BITS = (128, 192, 256)
# ECB and CBC runs: by default nine blocks, a batch of eight for an engine
# that takes eight at once and one more; the padded and streamed messages
# three bytes short of as many blocks (--blocks changes both).
BLOCKS = 9
MESSAGE = 16 * BLOCKS - 3
DES_MESSAGE = 29           # DES CBC: a partial last block
KEY_STATE = 320            # sizeof(rijndael_keyState)
CIPHER_STATE = 20          # sizeof(rijndael_cipherState), rounded up
CONTEXT = 656              # sizeof(CIPHER_Context) on 32-bit ARM
SCHEDULE = 192             # sizeof(des_schedule)
MODES = {"ecb": (1, None), "cbc": (2, None), "cfb1": (3, 1)}


def aes_keys(r, key):
    """Encryption and decryption key instances for the three sizes, made
    outside the trace."""
    enc, dec = [], []
    for bits in KEY_BITS:
        e, d = r.alloc(KEY_STATE), r.alloc(KEY_STATE)
        r.expect(r.call("rijndael_makeKey", e, 0, bits, key, traced=False) == 0, "rijndael_makeKey")
        r.expect(r.call("rijndael_makeKey", d, 1, bits, key, traced=False) == 0, "rijndael_makeKey")
        enc.append(e)
        dec.append(d)
    return enc, dec


def g_make_key(r):
    key = r.put(r.secret(32))
    for bits in KEY_BITS:
        for direction in (0, 1):
            r.expect(r.call("rijndael_makeKey", r.alloc(KEY_STATE), direction, bits, key) == 0,
                     "rijndael_makeKey")


def g_key_sched(r):
    key = r.put(r.secret(32))
    for bits in KEY_BITS:
        r.call("rijndaelKeySched", key, r.alloc(240), bits // 32 + 6)


def g_enc_to_dec(r):
    key = r.put(r.secret(32))
    for bits in KEY_BITS:
        rk = r.alloc(240)
        r.call("rijndaelKeySched", key, rk, bits // 32 + 6, traced=False)
        r.call("rijndaelKeyEncToDec", rk, bits // 32 + 6)


def lower_keys(r, key):
    out = []
    for bits in KEY_BITS:
        rounds = bits // 32 + 6
        rk, rkd = r.alloc(240), r.alloc(240)
        r.call("rijndaelKeySched", key, rk, rounds, traced=False)
        r.call("rijndaelKeySched", key, rkd, rounds, traced=False)
        r.call("rijndaelKeyEncToDec", rkd, rounds, traced=False)
        out.append((rounds, rk, rkd))
    return out


def g_encrypt(r):
    key, plain = r.put(r.secret(32)), r.secret(16)
    data = r.put(plain)
    for rounds, rk, rkd in lower_keys(r, key):
        ct, pt = r.alloc(16), r.alloc(16)
        r.call("rijndael_Encrypt", data, ct, rk, rounds)
        r.call("rijndael_Decrypt", ct, pt, rkd, rounds, traced=False)
        r.expect(r.read(pt, 16) == plain, "rijndael_Encrypt/Decrypt round trip")


def g_decrypt(r):
    key, plain = r.put(r.secret(32)), r.secret(16)
    data = r.put(plain)
    for rounds, rk, rkd in lower_keys(r, key):
        ct, pt = r.alloc(16), r.alloc(16)
        r.call("rijndael_Encrypt", data, ct, rk, rounds, traced=False)
        r.call("rijndael_Decrypt", ct, pt, rkd, rounds)
        r.expect(r.read(pt, 16) == plain, "rijndael_Encrypt/Decrypt round trip")


def g_blocks(mode, decrypt):
    number, fixed = MODES[mode]

    def group(r):
        blocks = fixed or BLOCKS
        key, iv, plain = r.put(r.secret(32)), r.put(r.secret(16)), r.secret(16 * blocks)
        data = r.put(plain)
        enc, dec = aes_keys(r, key)
        ci = r.alloc(CIPHER_STATE)
        r.expect(r.call("rijndael_cipherInit", ci, number, iv, traced=False) == 1,
                 "rijndael_cipherInit")
        bits = 128 * blocks
        for i in range(3):
            ct, pt = r.alloc(16 * blocks), r.alloc(16 * blocks)
            # CFB-1 decrypts with the forward transform: an encryption key.
            dk = enc[i] if mode == "cfb1" else dec[i]
            r.expect(r.call("rijndael_blockEncrypt", ci, enc[i], data, bits, ct,
                            traced=not decrypt) == bits, "rijndael_blockEncrypt")
            r.expect(r.call("rijndael_blockDecrypt", ci, dk, ct, bits, pt,
                            traced=decrypt) == bits, "rijndael_blockDecrypt")
            r.expect(r.read(pt, 16 * blocks) == plain, "%s round trip" % mode)
    return group


def g_pad_encrypt(r):
    key, iv, plain = r.put(r.secret(32)), r.put(r.secret(16)), r.secret(MESSAGE)
    data = r.put(plain)
    enc, dec = aes_keys(r, key)
    n = 16 * (MESSAGE // 16 + 1)
    for number in (1, 2):
        ci = r.alloc(CIPHER_STATE)
        r.call("rijndael_cipherInit", ci, number, iv, traced=False)
        for i in range(3):
            ct, pt = r.alloc(n), r.alloc(n)
            r.expect(r.call("rijndael_padEncrypt", ci, enc[i], data, MESSAGE, ct) == n,
                     "rijndael_padEncrypt")
            # One block call over the whole message undoes it; the padding
            # check (a decision on secret bytes) stays outside.
            r.expect(r.call("rijndael_blockDecrypt", ci, dec[i], ct, 8 * n, pt,
                            traced=False) == 8 * n, "rijndael_blockDecrypt")
            r.expect(r.read(pt, MESSAGE) == plain, "padded round trip")


def g_frontend(descriptor):
    def group(r):
        env = r.call(descriptor, traced=False) & 0xFFFFFFFF
        block, key_len, iv_len = (r.word(env + 4 * i) for i in range(3))
        plain = r.secret(MESSAGE)
        key = r.put(r.secret(32)) if key_len else 0
        iv = r.put(r.secret(16)) if iv_len else 0
        data = r.put(plain)
        ctx = r.alloc(CONTEXT)
        ct, pt = r.alloc(MESSAGE + 32), r.alloc(MESSAGE + 32)
        n, m, k = r.alloc(4), r.alloc(4), r.alloc(4)
        r.expect(r.call("CIPHER_Init", ctx, env, key, iv, 1) == 1, "CIPHER_Init")
        r.expect(r.call("CIPHER_Update", ctx, ct, n, data, MESSAGE) == 1, "CIPHER_Update")
        r.expect(r.call("CIPHER_Final", ctx, ct + r.word(n), m) == 1, "CIPHER_Final")
        total = r.word(n) + r.word(m)
        # Decrypting: Init and Update, which hold the last block back for
        # the padding check of Final (outside: a decision on secret bytes).
        r.expect(r.call("CIPHER_Init", ctx, env, key, iv, 0) == 1, "CIPHER_Init")
        r.expect(r.call("CIPHER_Update", ctx, pt, k, ct, total) == 1, "CIPHER_Update")
        r.expect(r.call("CIPHER_Cleanup", ctx) == 1, "CIPHER_Cleanup")
        got = r.word(k)
        r.expect(got == total - (block if block > 1 else 0), "%s: decrypted count" % descriptor)
        r.expect(r.read(pt, got) == plain[:got], "%s: front-end round trip" % descriptor)
    return group


def des_schedules(r, keys):
    out = []
    for i in range(3):
        ks = r.alloc(SCHEDULE)
        r.call("des_set_key_unchecked", keys + 8 * i, ks, traced=False)
        out.append(ks)
    return out


def g_des_key(r):
    key = r.put(r.secret(24))
    for i in range(3):
        r.call("des_set_key_unchecked", key + 8 * i, r.alloc(SCHEDULE))
    fixed = r.put(r.read(key, 8))
    r.call("des_set_odd_parity", fixed)
    r.call("des_fixup_key_parity", fixed)
    ks = r.alloc(SCHEDULE)
    r.expect(r.call("des_set_key", key, ks) == 0, "des_set_key")
    r.expect(r.call("des_key_sched", key, ks) == 0, "des_key_sched")


WEAK_KEYS = (bytes([0x01] * 8), bytes([0xFE] * 8), bytes.fromhex("1f1f1f1f0e0e0e0e"))


def g_des_checked(r):
    # Three keys: odd parity, one byte of even parity, a weak key; in a
    # different order in each run (the seed's parity), so that the
    # outcome of each check differs between the runs too.  The results go
    # back to the caller; the library must not branch on them.
    good = bytearray(r.secret(8))
    for i, b in enumerate(good):
        good[i] = (b & 0xFE) | (1 ^ (bin(b >> 1).count("1") & 1))
    bad = bytearray(good)
    bad[5] ^= 1
    weak = WEAK_KEYS[r.seed % len(WEAK_KEYS)]
    kinds = [("good", bytes(good)), ("bad", bytes(bad)), ("weak", weak)]
    if r.seed & 1:
        kinds = kinds[1:] + kinds[:1]
    keys = [r.put(k) for _, k in kinds]
    parity = {"good": 1, "bad": 0, "weak": 1}
    checked = {"good": 0, "bad": -1, "weak": -2}
    want = r.alloc(SCHEDULE)
    r.call("des_set_key_unchecked", keys[[k for k, _ in kinds].index("good")], want, traced=False)
    check_key = r.lib.exports["des_check_key"]
    for (kind, _), key in zip(kinds, keys):
        r.expect(r.call("des_check_key_parity", key) == parity[kind], "des_check_key_parity")
    for setup, flag in (("des_set_key_checked", 0), ("des_set_key", 1), ("des_key_sched", 1)):
        r.write(check_key, flag.to_bytes(4, "little"))
        for (kind, _), key in zip(kinds, keys):
            ks = r.alloc(SCHEDULE)
            r.expect(r.call(setup, key, ks) == checked[kind], setup)
            expected = r.read(want, SCHEDULE) if kind == "good" else bytes(SCHEDULE)
            r.expect(r.read(ks, 128) == expected[:128], "%s: the schedule" % setup)
    r.write(check_key, bytes(4))


def g_des_ecb(r):
    key, plain = r.put(r.secret(8)), r.secret(8)
    ks = r.alloc(SCHEDULE)
    r.call("des_set_key_unchecked", key, ks, traced=False)
    data, ct, pt = r.put(plain), r.alloc(8), r.alloc(8)
    r.call("des_ecb_encrypt", data, ct, ks, 1)
    r.call("des_ecb_encrypt", ct, pt, ks, 0)
    r.expect(r.read(pt, 8) == plain, "des_ecb_encrypt round trip")


def g_des_words(r):
    keys, plain = r.put(r.secret(24)), r.secret(8)
    ks = des_schedules(r, keys)
    w = r.put(plain)
    r.call("des_encrypt", w, ks[0], 1)
    r.call("des_encrypt", w, ks[0], 0)
    r.call("des_encrypt2", w, ks[0], 1)
    r.call("des_encrypt2", w, ks[0], 0)
    r.call("des_encrypt3", w, *ks)
    r.call("des_decrypt3", w, *ks)
    r.expect(r.read(w, 8) == plain, "des word transforms round trip")


def g_des_cbc(triple):
    def group(r):
        keys, iv0, plain = r.put(r.secret(24)), r.secret(8), r.secret(DES_MESSAGE)
        ks = des_schedules(r, keys)
        data, iv = r.put(plain), r.put(iv0)
        ct, pt = r.alloc(32), r.alloc(32)
        for enc, src, dst in ((1, data, ct), (0, ct, pt)):
            r.write(iv, iv0)
            if triple:
                r.call("des_ede3_cbc_encrypt", src, dst, DES_MESSAGE, ks[0], ks[1], ks[2], iv, enc)
            else:
                r.call("des_ncbc_encrypt", src, dst, DES_MESSAGE, ks[0], iv, enc)
        r.expect(r.read(pt, DES_MESSAGE) == plain, "DES CBC round trip")
    return group


AES_DESCRIPTORS = ("AES128_Environ", "AES128_ECB_Environ", "AES192_Environ", "AES256_Environ",
                   "AES128_CHAINED_Environ", "AES192_CHAINED_Environ", "AES256_CHAINED_Environ")

# (name, family, what it runs, function)
GROUPS = [
    ("aes-makekey", "aes", "rijndael_makeKey (encrypt, decrypt; 128/192/256)", g_make_key),
    ("aes-keysched", "aes", "rijndaelKeySched (10/12/14 rounds)", g_key_sched),
    ("aes-enctodec", "aes", "rijndaelKeyEncToDec (10/12/14 rounds)", g_enc_to_dec),
    ("aes-encrypt", "aes", "rijndael_Encrypt (10/12/14 rounds)", g_encrypt),
    ("aes-decrypt", "aes", "rijndael_Decrypt (10/12/14 rounds)", g_decrypt),
] + [
    ("aes-%s-%s" % (mode, "dec" if d else "enc"), "aes",
     "rijndael_block%s %s (128/192/256)" % ("Decrypt" if d else "Encrypt",
                                            {"ecb": "ECB", "cbc": "CBC", "cfb1": "CFB-1"}[mode]),
     g_blocks(mode, d))
    for mode in ("ecb", "cbc", "cfb1") for d in (False, True)
] + [
    ("aes-pad", "aes", "rijndael_padEncrypt ECB, CBC (128/192/256)", g_pad_encrypt),
] + [
    ("fe-" + name[:-len("_Environ")].lower(), "aes",
     "CIPHER_Init/Update/Final/Cleanup, %s" % name, g_frontend(name))
    for name in AES_DESCRIPTORS
] + [
    ("des-key", "des", "des_set_key_unchecked, des_set_odd_parity, des_set_key (unchecked)",
     g_des_key),
    ("des-checked", "des", "des_check_key_parity, des_set_key_checked, des_set_key "
     "(checking)", g_des_checked),
    ("des-ecb", "des", "des_ecb_encrypt (both directions)", g_des_ecb),
    ("des-words", "des", "des_encrypt, des_encrypt2, des_encrypt3, des_decrypt3", g_des_words),
    ("des-cbc", "des", "des_ncbc_encrypt (both directions)", g_des_cbc(False)),
    ("des3-cbc", "des", "des_ede3_cbc_encrypt (both directions)", g_des_cbc(True)),
    ("fe-des", "des", "CIPHER_Init/Update/Final/Cleanup, DES_Environ", g_frontend("DES_Environ")),
    ("fe-des3", "des", "CIPHER_Init/Update/Final/Cleanup, DES3_Environ",
     g_frontend("DES3_Environ")),
    ("fe-null", "null", "CIPHER_Init/Update/Final/Cleanup, NULL_Environ",
     g_frontend("NULL_Environ")),
]
FAMILIES = ("aes", "des", "null")


def select(spec):
    names = set()
    for item in filter(None, spec.split(",")):
        found = [g[0] for g in GROUPS if item in ("all", g[0], g[1])]
        if not found:
            raise SystemExit("trace_constant_time: unknown group or family %r (--list)" % item)
        names.update(found)
    return names


# Known answers through the emulated library: FIPS-197 C.1 and a DES
# example of FIPS 46-3's literature: the emulation computes the right thing.
def sanity(lib, tracer, families):
    r = Run(lib, tracer, 0)
    if "aes" in families:
        key = r.put(bytes(range(16)))
        rk, ct = r.alloc(240), r.alloc(16)
        r.call("rijndaelKeySched", key, rk, 10, traced=False)
        r.call("rijndael_Encrypt", r.put(bytes.fromhex("00112233445566778899aabbccddeeff")),
               ct, rk, 10, traced=False)
        if r.read(ct, 16) != bytes.fromhex("69c4e0d86a7b0430d8cdb78070b4c55a"):
            raise HarnessFault("AES-128 known answer (FIPS-197 C.1) wrong in the emulator")
    if "des" in families:
        ks, ct = r.alloc(SCHEDULE), r.alloc(8)
        r.call("des_set_key_unchecked", r.put(bytes.fromhex("133457799bbcdff1")), ks,
               traced=False)
        r.call("des_ecb_encrypt", r.put(bytes.fromhex("0123456789abcdef")), ct, ks, 1,
               traced=False)
        if r.read(ct, 8) != bytes.fromhex("85e813540f0ab405"):
            raise HarnessFault("DES known answer wrong in the emulator")


SEEDS = (1, 2)
WINDOW_BEFORE, WINDOW_AFTER = 8, 4


def run_group(lib, tracer, fn, seed, reference=None, capture=(), stop_after=None):
    tracer.reset(reference, capture, stop_after)
    try:
        fn(Run(lib, tracer, seed))
    except Diverged:
        pass
    tracer.finish()
    return tracer


def trace_group(lib, tracer, fn):
    """(None, events) when the two runs trace the same, else ((first
    differing event's index, the first run's events from the chunk
    before it on, the second run's), events)."""
    first = run_group(lib, tracer, fn, SEEDS[0])
    events = first.events
    second = run_group(lib, tracer, fn, SEEDS[1], reference=first.digests)
    if second.diverged is None:
        return None, events
    k = second.diverged
    want = {k - 1, k} if k else {k}
    a = run_group(lib, tracer, fn, SEEDS[0], capture=want, stop_after=k).captured
    b = run_group(lib, tracer, fn, SEEDS[1], capture=want, stop_after=k).captured
    ea = [e for i in sorted(a) for e in a[i]]
    eb = [e for i in sorted(b) for e in b[i]]
    i = 0
    while i < len(ea) and i < len(eb) and ea[i] == eb[i]:
        i += 1
    return (CHUNK * min(want), i, ea, eb), events


def show_difference(tracer, diff):
    base, i, ea, eb = diff
    lines = ["first difference at event %d:" % (base + i)]
    for j in range(max(0, i - WINDOW_BEFORE), i):
        lines.append("      %s" % tracer.describe(ea[j]))
    for label, ev in (("key 1", ea), ("key 2", eb)):
        part = ev[i:i + WINDOW_AFTER]
        lines.append("  %s: %s" % (label, tracer.describe(part[0]) if part else "(trace ends)"))
        lines.extend("         %s" % tracer.describe(e) for e in part[1:])
    return lines


KINDS = {"exec": EV_EXEC, "cond": EV_COND, "mul": EV_MULOP, "mem": EV_MEM}


def check_tracer(lib, tracer):
    """The probes: each pair of inputs must differ in its kind of event
    first, and the same inputs must trace the same."""
    for name, entry, cases in lib.probes:
        for one, two, kind in cases:
            inputs = {SEEDS[0]: one, SEEDS[1]: two}
            diff, _ = trace_group(lib, tracer, lambda r: r.call(entry, *inputs[r.seed]))
            if diff is None:
                raise HarnessFault("tracer probe %s: inputs %s and %s trace the same; "
                                   "a %s difference must show" % (name, one, two, kind))
            base, i, ea, eb = diff
            # A Thumb-2 IT block's failed condition stands in place of the
            # instruction's execution: then only one run has the condition.
            got = [ev[i] & (15 << 60) if i < len(ev) else None for ev in (ea, eb)]
            if KINDS[kind] not in got or None in got:
                raise HarnessFault("tracer probe %s: inputs %s and %s differ first in %s, "
                                   "not in a %s event:\n%s" % (
                                       name, one, two, got, kind,
                                       "\n".join(show_difference(tracer, diff))))
            diff, _ = trace_group(lib, tracer, lambda r: r.call(entry, *one))
            if diff is not None:
                raise HarnessFault("tracer probe %s: the same inputs trace differently" % name)
    return len(lib.probes)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("library", nargs="?")
    p.add_argument("--clean", default="")
    p.add_argument("--leak", default="")
    p.add_argument("--report", default="")
    p.add_argument("--blocks", type=int, default=BLOCKS)
    p.add_argument("--cpu", choices=sorted(CPU_MODELS))
    p.add_argument("--list", action="store_true")
    a = p.parse_args(argv)
    if a.list:
        for name, family, what, _ in GROUPS:
            print("%-16s %-5s %s" % (name, family, what))
        return 0
    if not a.library:
        p.error("no library named")
    if not 1 <= a.blocks <= 64:
        p.error("--blocks: 1 to 64")
    globals().update(BLOCKS=a.blocks, MESSAGE=16 * a.blocks - 3)
    clean, leak, report = select(a.clean), select(a.leak), select(a.report)
    both = clean & leak
    if both:
        p.error("both clean and leaking: %s" % ", ".join(sorted(both)))
    chosen = clean | leak | report
    if not chosen:
        p.error("no group chosen: --clean, --leak or --report")
    start = time.monotonic()
    try:
        lib = Library(a.library, a.cpu)
        tracer = Tracer(lib)
        probes = check_tracer(lib, tracer)
        sanity(lib, tracer, {g[1] for g in GROUPS if g[0] in chosen})
        print("%s: emulated core %s; the tracer's %d probes see conditions, multiplier "
              "operands and addresses" % (a.library, lib.cpu, probes))
        failed = []
        for name, family, what, fn in GROUPS:
            if name not in chosen:
                continue
            t0 = time.monotonic()
            diff, events = trace_group(lib, tracer, fn)
            lines = show_difference(tracer, diff) if diff else None
            verdict = "clean" if lines is None else "LEAKS"
            expect = "clean" if name in clean else "leak" if name in leak else "report"
            bad = (expect == "clean" and lines) or (expect == "leak" and not lines)
            print("%-18s %-6s %9d events %5.1f s  %s%s" % (
                name, verdict, events, time.monotonic() - t0, what,
                "   <- expected to %s" % ("be clean" if expect == "clean" else "leak")
                if bad else ""))
            for line in lines or ():
                print("    " + line)
            sys.stdout.flush()
            if bad:
                failed.append(name)
    except HarnessFault as e:
        print("trace_constant_time: harness fault: %s" % e)
        return 2
    n = len(chosen)
    print("%d group%s in %.1f s" % (n, "" if n == 1 else "s", time.monotonic() - start))
    if failed:
        print("FAIL: %s not as expected" % ", ".join(failed))
        return 1
    print("every group as expected (%s)" % ", ".join(
        "%d %s" % (len(s), w) for s, w in ((clean, "clean"), (leak, "leaking"),
                                           (report, "reported")) if s))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
