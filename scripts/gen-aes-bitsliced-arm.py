#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes aes/engine_bitsliced_arm.S: the rounds of the bitsliced AES engine
# (engine_bitsliced.cpp) in ARM assembly, from the same circuits.
#
# Each round (S-box layer, MixColumns or InvMixColumns for the round's
# column offset, round key) is one straight-line program on SSA values.
# This script lists its gates, orders them, gives them registers (14 of
# them: r0-r12 and lr) with the furthest-next-use rule, spilling to the
# stack frame where the registers run out, and prints the instructions.
# Rotations cost nothing: a value may sit in its register rotated, and
# every gate takes its second operand through the barrel shifter.  The
# script checks its circuits against the FIPS-197 S-box and simulates the
# code it prints against the gates before writing anything.
#
# usage: gen-aes-bitsliced-arm.py [OUTPUT]   (default: aes/engine_bitsliced_arm.S)
#        gen-aes-bitsliced-arm.py --check FILE   (exit 1 if FILE differs)
import os
import random
import sys

MASK = 0xFFFFFFFF

# ---------------------------------------------------------------------------
# The circuits, as engine_bitsliced.cpp has them.

SBOX_TOP = """
u0 = p7
u1 = p6
u2 = p5
u3 = p4
u4 = p3
u5 = p2
u6 = p1
u7 = p0
t1 = u0 ^ u3
t2 = u0 ^ u5
t3 = u0 ^ u6
t4 = u3 ^ u5
t5 = u4 ^ u6
t6 = t1 ^ t5
t7 = u1 ^ u2
t8 = u7 ^ t6
t9 = u7 ^ t7
t10 = t6 ^ t7
t11 = u1 ^ u5
t12 = u2 ^ u5
t13 = t3 ^ t4
t14 = t6 ^ t11
t15 = t5 ^ t11
t16 = t5 ^ t12
t17 = t9 ^ t16
t18 = u3 ^ u7
t19 = t7 ^ t18
t20 = t1 ^ t19
t21 = u6 ^ u7
t22 = t7 ^ t21
t23 = t2 ^ t22
t24 = t2 ^ t10
t25 = t20 ^ t17
t26 = t3 ^ t16
t27 = t1 ^ t12
"""

INV_SBOX_TOP = """
y0 = p0
y1 = p1
y2 = p2
y3 = p3
y4 = p4
y5 = p5
y6 = p6
y7 = p7
z8 = y0 ^ y6
z9 = y1 ^ z8
z10 = y3 ^ y4
z11 = y2 ^ y7
z12 = y4 ^ y5
z13 = y6 ^ y7
z14 = y0 ^ z10
z15 = y3 ^ z9
z16 = y4 ^ z9
t1 = z10
t2 = z13
t3 = y1 ^ z14
t4 = z10 ^ z13
t6 = y2 ^ y6 ^ z12
t8 = y4 ^ z13
t9 = z14
t10 = y3 ^ y7 ^ z8
t13 = y7 ^ z9
t14 = z11 ^ z15
t15 = z11 ^ z16
t16 = y1 ^ y3 ^ y5 ^ y6
t17 = z9 ^ z12
t19 = z16
t20 = z15
t22 = y4 ^ y6
t23 = y4 ^ y7
t24 = y0 ^ y3
t25 = y5 ^ z10
t26 = z8 ^ z12
t27 = y1 ^ y2 ^ z10
u7 = y5 ^ z11
"""

SBOX_MIDDLE = """
m1 = t13 & t6
m2 = t23 & t8
m3 = t14 ^ m1
m4 = t19 & u7
m5 = m4 ^ m1
m6 = t3 & t16
m7 = t22 & t9
m8 = t26 ^ m6
m9 = t20 & t17
m10 = m9 ^ m6
m11 = t1 & t15
m12 = t4 & t27
m13 = m12 ^ m11
m14 = t2 & t10
m15 = m14 ^ m11
m16 = m3 ^ m2
m17 = m5 ^ t24
m18 = m8 ^ m7
m19 = m10 ^ m15
m20 = m16 ^ m13
m21 = m17 ^ m15
m22 = m18 ^ m13
m23 = m19 ^ t25
m24 = m22 ^ m23
m25 = m22 & m20
m26 = m21 ^ m25
m27 = m20 ^ m21
m28 = m23 ^ m25
m29 = m28 & m27
m30 = m26 & m24
m31 = m20 & m23
m32 = m27 & m31
m33 = m27 ^ m25
m34 = m21 & m22
m35 = m24 & m34
m36 = m24 ^ m25
m37 = m21 ^ m29
m38 = m32 ^ m33
m39 = m23 ^ m30
m40 = m35 ^ m36
m41 = m38 ^ m40
m42 = m37 ^ m39
m43 = m37 ^ m38
m44 = m39 ^ m40
m45 = m42 ^ m41
m46 = m44 & t6
m47 = m40 & t8
m48 = m39 & u7
m49 = m43 & t16
m50 = m38 & t9
m51 = m37 & t17
m52 = m42 & t15
m53 = m45 & t27
m54 = m41 & t10
m55 = m44 & t13
m56 = m40 & t23
m57 = m39 & t19
m58 = m43 & t3
m59 = m38 & t22
m60 = m37 & t20
m61 = m42 & t1
m62 = m45 & t4
m63 = m41 & t2
"""

SBOX_BOTTOM = """
l0 = m61 ^ m62
l1 = m50 ^ m56
l2 = m46 ^ m48
l3 = m47 ^ m55
l4 = m54 ^ m58
l5 = m49 ^ m61
l6 = m62 ^ l5
l7 = m46 ^ l3
l8 = m51 ^ m59
l9 = m52 ^ m53
l10 = m53 ^ l4
l11 = m60 ^ l2
l12 = m48 ^ m51
l13 = m50 ^ l0
l14 = m52 ^ m61
l15 = m55 ^ l1
l16 = m56 ^ l0
l17 = m57 ^ l1
l18 = m58 ^ l8
l19 = m63 ^ l4
l20 = l0 ^ l1
l21 = l1 ^ l7
l22 = l3 ^ l12
l23 = l18 ^ l2
l24 = l15 ^ l9
l25 = l6 ^ l10
l26 = l7 ^ l9
l27 = l8 ^ l10
l28 = l11 ^ l14
l29 = l11 ^ l17
q7 = l6 ^ l24
q6 = l16 ^ l26
q5 = l19 ^ l28
q4 = l6 ^ l21
q3 = l20 ^ l22
q2 = l25 ^ l29
q1 = l13 ^ l27
q0 = l6 ^ l23
"""

INV_SBOX_BOTTOM = """
z18 = m52 ^ m61
z19 = m58 ^ z18
z20 = m59 ^ z19
z21 = m54 ^ m62
z22 = m46 ^ z20
z23 = m47 ^ m50
z24 = m48 ^ m56
z25 = m49 ^ m60
z26 = m49 ^ z20
z27 = m50 ^ m53
z28 = m51 ^ z21
z29 = m55 ^ m63
z30 = m57 ^ z24
z31 = z23 ^ z25
q0 = m57 ^ m61 ^ z29
q1 = m62 ^ z26 ^ z27
q2 = z22 ^ z23 ^ z28
q3 = m51 ^ m63 ^ z22 ^ z27 ^ z30
q4 = m48 ^ z21 ^ z22
q5 = z19 ^ z21 ^ z30 ^ z31
q6 = m54 ^ m59 ^ z18 ^ z24 ^ z29 ^ z31
q7 = z26 ^ z28
"""

# Mask constants kept in the frame: every mask rows_cols needs is one of
# them, rotated, or its complement.
CONSTS = [0x03030303, 0x0F0F0F0F]


def ror(x, n):
    n %= 32
    return ((x >> n) | (x << (32 - n))) & MASK if n else x


# ---------------------------------------------------------------------------
# SSA programs.  A view (value, r) stands for ror(value, r).


class Val:
    def __init__(self, name, kind="gate"):
        self.name = name
        self.kind = kind  # gate, input, const, frame
        self.uses = []
        self.slot = None  # fixed frame slot (const, frame) or spill slot


class Op:
    def __init__(self, kind, srcs, dsts, **extra):
        self.kind = kind
        self.srcs = srcs  # list of views
        self.dsts = dsts
        self.extra = extra


class Prog:
    def __init__(self):
        self.ops = []
        self.consts = {}

    def val(self, name, kind="gate"):
        return Val(name, kind)

    def gate(self, kind, a, b, name="g"):
        d = self.val(name)
        self.ops.append(Op(kind, [a, b], [d]))
        return (d, 0)

    def xor(self, a, b, name="x"):
        return self.gate("eor", a, b, name)

    def and_(self, a, b, name="a"):
        return self.gate("and", a, b, name)

    def const(self, c):
        if c not in self.consts:
            v = self.val("k%08x" % c, "const")
            v.slot = 8 + 4 * CONSTS.index(c)
            self.consts[c] = v
        return (self.consts[c], 0)

    def circuit(self, text, env):
        for line in text.strip().splitlines():
            lhs, rhs = [s.strip() for s in line.split("=")]
            if "&" in rhs:
                a, b = [s.strip() for s in rhs.split("&")]
                env[lhs] = self.and_(env[a], env[b], lhs)
                continue
            terms = [s.strip() for s in rhs.split("^")]
            acc = env[terms[0]]
            for t in terms[1:]:
                acc = self.xor(acc, env[t], lhs)
            env[lhs] = acc
        return env


def rot(view, n):
    return (view[0], (view[1] + n) % 32)


def rows_cols(P, x, rows, bits):
    """Byte B of the result: byte B + rows of x rotated right by bits."""
    if bits == 0:
        return rot(x, 8 * rows)
    s = (8 * rows + bits - 8) % 32
    keep = 0x01010101 * (0xFF >> bits)
    k = ror(keep, 32 - s)  # the mask before the final rotation
    y = P.xor(x, rot(x, 8), "y")
    for c in CONSTS:
        for r in range(0, 8):
            if ror(c, r) == k:  # w = x ^ (y & k)
                z = P.and_(y, rot(P.const(c), r), "z")
                return rot(P.xor(x, z, "w"), s)
            if ror(c, r) == k ^ MASK:  # w = ror(x, 8) ^ (y & ~k)
                z = P.and_(y, rot(P.const(c), r), "z")
                return rot(P.xor(rot(x, 8), z, "w"), s)
    raise ValueError("no mask for rows_cols")


def mix_columns(P, p, offset):
    c1, c2 = (2 * offset) & 7, (4 * offset) & 7
    a1 = [rows_cols(P, p[i], 1, c1) for i in range(8)]
    t = [P.xor(p[i], a1[i], "t") for i in range(8)]
    r = [rows_cols(P, t[i], 2, c2) for i in range(8)]

    def x(*terms):
        acc = terms[0]
        for v in terms[1:]:
            acc = P.xor(acc, v, "mc")
        return acc

    return [
        x(t[7], a1[0], r[0]),
        x(t[0], t[7], a1[1], r[1]),
        x(t[1], a1[2], r[2]),
        x(t[2], t[7], a1[3], r[3]),
        x(t[3], t[7], a1[4], r[4]),
        x(t[4], a1[5], r[5]),
        x(t[5], a1[6], r[6]),
        x(t[6], a1[7], r[7]),
    ]


def inv_mix_columns(P, p, offset):
    c2 = (4 * offset) & 7
    v = [P.xor(p[i], rows_cols(P, p[i], 2, c2), "v") for i in range(8)]
    v67 = P.xor(v[6], v[7], "v67")
    q = [
        P.xor(p[0], v[6]),
        P.xor(p[1], v67),
        P.xor(P.xor(p[2], v[0]), v[7]),
        P.xor(P.xor(p[3], v[1]), v[6]),
        P.xor(P.xor(p[4], v[2]), v67),
        P.xor(P.xor(p[5], v[3]), v[7]),
        P.xor(p[6], v[4]),
        P.xor(p[7], v[5]),
    ]
    return mix_columns(P, q, offset)


# The linear forms the last products read two by two (m46 and m55 both
# take m44, and so on): spilled to one doubleword each, reloaded together.
PAIRS = [("t6", "t13"), ("t8", "t23"), ("u7", "t19"), ("t16", "t3"), ("t9", "t22"),
         ("t17", "t20"), ("t15", "t1"), ("t27", "t4"), ("t10", "t2")]


def sbox(P, p, inverse):
    env = {"p%d" % i: p[i] for i in range(8)}
    P.circuit(INV_SBOX_TOP if inverse else SBOX_TOP, env)
    if not hasattr(P, "partner"):
        P.partner, P.partner_index = {}, {}
        for k, (a, b) in enumerate(PAIRS):
            va, vb = env[a][0], env[b][0]
            assert va not in P.partner and vb not in P.partner and va is not vb
            P.partner[va], P.partner[vb] = (vb, 0), (va, 1)
            P.partner_index[va] = P.partner_index[vb] = k
    P.circuit(SBOX_MIDDLE, env)
    P.circuit(INV_SBOX_BOTTOM if inverse else SBOX_BOTTOM, env)
    return [env["q%d" % i] for i in range(8)]


def build_round(decrypt, offset, final):
    """One round on planes p0-p7, its key from the frame's key pointer, the
    full rounds left at [sp, #4] counted down (final: no MixColumns and no
    count)."""
    P = Prog()
    ins = [P.val("p%d" % i, "input") for i in range(8)]
    p = [(v, 0) for v in ins]
    q = sbox(P, p, decrypt)
    if not final:
        q = (inv_mix_columns if decrypt else mix_columns)(P, q, offset)
    kp = P.val("kp", "frame")
    kp.slot = 0
    cnt = P.val("cnt", "frame")
    cnt.slot = 4
    out = [None] * 8
    if final:
        P.ops.append(Op("ldr_frame", [], [kp], slot=0))
    else:
        P.ops.append(Op("ldm_pair", [], [kp, cnt]))
    # The key in two groups of four words: decrypting, the keys descend,
    # and ldmdb reads words 4-7 first.
    groups = [range(4, 8), range(0, 4)] if decrypt else [range(0, 4), range(4, 8)]
    for g in groups:
        ks = [P.val("rk%d" % i) for i in g]
        kp2 = P.val("kp")
        P.ops.append(Op("ldm_keys", [(kp, 0)], [kp2] + ks, dec=decrypt))
        kp = kp2
        for i, k in zip(g, ks):
            out[i] = P.xor((k, 0), q[i], "o%d" % i)
            P.ops[-1].extra["hint"] = i
            P.ops[-1].extra["out"] = i
    if not final:
        cnt2 = P.val("cnt")
        P.ops.append(Op("subs", [(cnt, 0)], [cnt2]))
        P.ops.append(Op("stm_pair", [(kp, 0), (cnt2, 0)], []))
    P.ops.append(Op("out", out, []))
    P.inputs = ins
    return P


# ---------------------------------------------------------------------------
# Reference evaluation of a program on logical values.


def evaluate(P, inputs, mem):
    val = {}
    for v, x in zip(P.inputs, inputs):
        val[v] = x
    for c, v in P.consts.items():
        val[v] = c
    ptr = {}

    def get(view):
        return ror(val[view[0]], view[1])

    for op in P.ops:
        k = op.kind
        if k == "eor":
            val[op.dsts[0]] = get(op.srcs[0]) ^ get(op.srcs[1])
        elif k == "and":
            val[op.dsts[0]] = get(op.srcs[0]) & get(op.srcs[1])
        elif k == "ldm_pair":
            val[op.dsts[0]] = mem[0]
            val[op.dsts[1]] = mem[4]
        elif k == "ldr_frame":
            val[op.dsts[0]] = mem[op.extra["slot"]]
        elif k == "ldm_keys":
            a = get(op.srcs[0])
            if op.extra["dec"]:
                a -= 16
                val[op.dsts[0]] = a
            else:
                val[op.dsts[0]] = a + 16
            for i, d in enumerate(op.dsts[1:]):
                val[d] = mem[a + 4 * i]
        elif k == "subs":
            val[op.dsts[0]] = (get(op.srcs[0]) - 1) & MASK
        elif k == "stm_pair":
            ptr["kp"] = get(op.srcs[0])
            ptr["cnt"] = get(op.srcs[1])
        elif k == "out":
            return [get(s) for s in op.srcs], ptr
    raise ValueError("no out")


# ---------------------------------------------------------------------------
# Register allocation and code.

REGS = ["r%d" % i for i in range(13)] + ["lr"]
# Frame: kp, cnt, the two masks, the state pointer, a free word, then the
# spill slots: first a doubleword for each pair of PAIRS (LDRD and STRD
# move both at once), then single words.
SPILL_BASE = 24
PAIR_SLOTS = 9
SINGLE_BASE = SPILL_BASE + 8 * PAIR_SLOTS
LOOKAHEAD = 4


class Alloc:
    def __init__(self, P, order, dirty_penalty, in_map=None, hints=True):
        self.P = P
        self.in_map = in_map or [(k, 0) for k in range(8)]
        self.hints = hints
        self.ops = [P.ops[i] for i in order]
        self.dirty_penalty = dirty_penalty
        self.code = []  # (mnemonic, operands...) tuples
        self.reg = {}  # value -> register index
        self.holder = [None] * len(REGS)
        self.prot = {}  # value -> rotation of its register and memory copy
        self.inmem = set()
        self.spill = {}  # value -> frame offset
        self.free_slots = []
        self.nslots = 0
        self.partner = getattr(P, "partner", {})
        self.partner_index = getattr(P, "partner_index", {})
        self.uses = {}
        for i, op in enumerate(self.ops):
            for v, _ in op.srcs:
                self.uses.setdefault(v, []).append(i)

    def next_use(self, v, i):
        for u in self.uses.get(v, []):
            if u >= i:
                return u
        return 1 << 30

    def last_use(self, v):
        u = self.uses.get(v, [])
        return u[-1] if u else -1

    def emit(self, *ins):
        self.code.append(ins)

    def free_regs(self):
        return [r for r in range(len(REGS)) if self.holder[r] is None]

    def evict(self, i, locked):
        best, score = None, None
        for r in range(len(REGS)):
            v = self.holder[r]
            if v is None or v in locked or not isinstance(v, Val):
                continue
            nu = self.next_use(v, i)
            s = nu - (0 if self.clean(v) else self.dirty_penalty)
            if score is None or s > score:
                best, score = r, s
        v = self.holder[best]
        if not self.clean(v):
            self.slot_of(v)
            w = self.partner.get(v, (None, 0))[0]
            if w is not None and w in self.reg and not self.clean(w):
                # Both halves of a doubleword, even register first.
                a, b = (v, w) if self.partner[v][1] == 0 else (w, v)
                ra, rb = self.reg.get(a, best), self.reg.get(b, best)
                if ra % 2 == 0 and ra <= 10 and rb == ra + 1:
                    self.slot_of(w)
                    self.emit("strd", REGS[ra], "[sp, #%d]" % self.spill[a])
                    self.inmem.add(v)
                    self.inmem.add(w)
            if v not in self.inmem:
                self.emit("str", REGS[best], "[sp, #%d]" % self.spill[v])
                self.inmem.add(v)
        self.holder[best] = None
        del self.reg[v]
        return best

    def slot_of(self, v):
        if v not in self.spill:
            if v in self.partner:
                _, half = self.partner[v]
                self.spill[v] = SPILL_BASE + 8 * self.partner_index[v] + 4 * half
            elif self.free_slots:
                self.spill[v] = self.free_slots.pop()
            else:
                self.spill[v] = SINGLE_BASE + 4 * self.nslots
                self.nslots += 1
        return self.spill[v]

    def clean(self, v):
        return v.kind == "const" or v in self.inmem

    def take(self, i, locked, hint=None, v=None):
        if hint is not None and self.holder[hint] is None:
            return hint
        f = self.free_regs()
        if f:
            if v is not None and v in self.partner:
                w, half = self.partner[v]
                if w in self.reg:
                    m = self.reg[w] + (1 if half else -1)
                    if self.reg[w] % 2 == 1 - half and 0 <= m <= 11 and self.holder[m] is None:
                        return m
                else:
                    # A register of v's parity whose mate is free.
                    for r in f:
                        m = r + (-1 if half else 1)
                        if r % 2 == half and r <= 11 and self.holder[m] is None:
                            return r
            return f[0]
        return self.evict(i, locked)

    def place(self, v, r, rotation):
        self.holder[r] = v
        self.reg[v] = r
        self.prot[v] = rotation

    def load(self, v, i, locked):
        w = self.partner.get(v, (None, 0))[0]
        if (w is not None and w not in self.reg and w in self.inmem and v in self.inmem
                and self.next_use(w, i) - i <= LOOKAHEAD):
            for r in range(0, 12, 2):
                if self.holder[r] is None and self.holder[r + 1] is None:
                    a, b = (v, w) if self.partner[v][1] == 0 else (w, v)
                    self.emit("ldrd", REGS[r], "[sp, #%d]" % self.spill[a])
                    self.place(a, r, self.prot[a])
                    self.place(b, r + 1, self.prot[b])
                    return self.reg[v]
        r = self.take(i, locked)
        if v.kind == "const":
            self.emit("ldr", REGS[r], "[sp, #%d]" % v.slot)
            self.place(v, r, 0)
        else:
            self.emit("ldr", REGS[r], "[sp, #%d]" % self.spill[v])
            self.place(v, r, self.prot[v])
        return r

    def release(self, v):
        r = self.reg.pop(v)
        self.holder[r] = None
        if v in self.spill and self.spill[v] >= SINGLE_BASE:
            self.free_slots.append(self.spill.pop(v))

    def run(self):
        for v, (r, t) in zip(self.P.inputs, self.in_map):
            self.place(v, r, t)
        for i, op in enumerate(self.ops):
            srcvals = [v for v, _ in op.srcs]
            locked = set(srcvals)
            for v in srcvals:
                if v not in self.reg:
                    self.load(v, i, locked)
            srcregs = [self.reg[v] for v in srcvals]
            # Dying sources free their registers for the results.
            for v in set(srcvals):
                if self.last_use(v) == i and v.kind != "const":
                    self.release(v)
                elif self.last_use(v) == i:
                    r = self.reg.pop(v)
                    self.holder[r] = None
            getattr(self, "op_" + op.kind)(op, i, srcregs, locked)
        return self

    def tot(self, view):
        v, r = view
        return (self.prot[v] + r) % 32

    def op_eor(self, op, i, srcregs, locked):
        self.binop("eor", op, i, srcregs, locked)

    def op_and(self, op, i, srcregs, locked):
        self.binop("and", op, i, srcregs, locked)

    def binop(self, mn, op, i, srcregs, locked):
        (a, b) = op.srcs
        ta, tb = self.tot(a), self.tot(b)
        ra, rb = srcregs
        # The rotated operand goes second, and so does a mask (its
        # rotation is free; the result keeps the first operand's).
        if ta != 0 and tb == 0 and a[0].kind != "const":
            a, b, ta, tb, ra, rb = b, a, tb, ta, rb, ra
        if a[0].kind == "const" and b[0].kind != "const":
            a, b, ta, tb, ra, rb = b, a, tb, ta, rb, ra
        d = op.dsts[0]
        rd = self.take(i, locked, op.extra.get("hint") if self.hints else None, d)
        sh = (tb - ta) % 32
        self.emit(mn, REGS[rd], REGS[ra], REGS[rb], sh)
        self.place(d, rd, ta)

    def op_ldm_pair(self, op, i, srcregs, locked):
        r1 = self.take(i, locked)
        self.holder[r1] = "busy"
        r2 = self.take(i, locked)
        self.holder[r1] = None
        r1, r2 = sorted([r1, r2])
        self.emit("ldm", "sp", [REGS[r1], REGS[r2]])
        self.place(op.dsts[0], r1, 0)
        self.place(op.dsts[1], r2, 0)
        for d, off in zip(op.dsts, (0, 4)):
            self.inmem.add(d)  # kp and cnt as read are in the frame
            self.spill[d] = off

    def op_ldr_frame(self, op, i, srcregs, locked):
        r = self.take(i, locked)
        self.emit("ldr", REGS[r], "[sp, #%d]" % op.extra["slot"])
        self.place(op.dsts[0], r, 0)
        self.inmem.add(op.dsts[0])
        self.spill[op.dsts[0]] = op.extra["slot"]

    def op_ldm_keys(self, op, i, srcregs, locked):
        (kpr,) = srcregs
        # The base keeps its register (write-back).
        self.holder[kpr] = "busy"
        regs = []
        for _ in op.dsts[1:]:
            r = self.take(i, locked)
            self.holder[r] = "busy"
            regs.append(r)
        for r in regs:
            self.holder[r] = None
        self.holder[kpr] = None
        regs.sort()
        self.emit("ldmdb" if op.extra["dec"] else "ldmia", REGS[kpr] + "!", [REGS[r] for r in regs])
        self.place(op.dsts[0], kpr, 0)
        for d, r in zip(op.dsts[1:], regs):
            self.place(d, r, 0)

    def op_subs(self, op, i, srcregs, locked):
        rd = self.take(i, locked)
        self.emit("subs", REGS[rd], REGS[srcregs[0]])
        self.place(op.dsts[0], rd, 0)

    def op_stm_pair(self, op, i, srcregs, locked):
        a, b = srcregs
        if a < b:
            self.emit("stm", "sp", [REGS[a], REGS[b]])
        else:
            self.emit("str", REGS[a], "[sp, #0]")
            self.emit("str", REGS[b], "[sp, #4]")

    def op_out(self, op, i, srcregs, locked):
        self.out_map = [(srcregs[k], (self.prot[v] + r) % 32) for k, (v, r) in enumerate(op.srcs)]


def parallel_move(src_map):
    """Moves that put plane k, at register and rotation src_map[k], into
    rk unrotated."""
    code = []
    pending = {k: m for k, m in enumerate(src_map) if m != (k, 0)}
    free = [r for r in range(len(REGS)) if r not in {m[0] for m in src_map} and r >= 8]
    while pending:
        srcs = [m[0] for m in pending.values()]
        for k in sorted(pending):
            # rk may be written once no other pending move reads it.
            if all(m[0] != k for j, m in pending.items() if j != k):
                s, t = pending.pop(k)
                code.append(("mov", REGS[k], REGS[s], t))
                break
        else:
            # A cycle: one source aside.
            k = min(pending)
            tmp = free.pop()
            code.append(("mov", REGS[tmp], REGS[k], 0))
            for j in pending:
                if pending[j][0] == k:
                    pending[j] = (tmp, pending[j][1])
    return code


def fmt(ins):
    mn = ins[0]
    if mn in ("eor", "and", "bic"):
        _, d, a, b, sh = ins
        return "%s\t%s, %s, %s%s" % (mn, d, a, b, ", ror #%d" % sh if sh else "")
    if mn == "mov":
        _, d, a, sh = ins
        return "mov\t%s, %s%s" % (d, a, ", ror #%d" % sh if sh else "")
    if mn in ("ldr", "str", "ldrd", "strd"):
        return "%s\t%s, %s" % ins
    if mn in ("ldm", "stm", "ldmia", "ldmdb"):
        return "%s\t%s, {%s}" % (mn, ins[1], ", ".join(ins[2]))
    if mn == "subs":
        return "subs\t%s, %s, #1" % (ins[1], ins[2])
    raise ValueError(mn)


# ---------------------------------------------------------------------------
# A small simulator of the instructions above, to check the allocation.


def simulate(code, regs, mem):
    R = dict(regs)
    for ins in code:
        mn = ins[0]
        if mn in ("eor", "and"):
            _, d, a, b, sh = ins
            y = ror(R[b], sh)
            R[d] = R[a] ^ y if mn == "eor" else R[a] & y
        elif mn == "mov":
            _, d, a, sh = ins
            R[d] = ror(R[a], sh)
        elif mn in ("ldr", "str", "ldrd", "strd"):
            off = int(ins[2].split("#")[1].rstrip("]"))
            regs = [ins[1]]
            if mn in ("ldrd", "strd"):
                assert off % 8 == 0 and int(ins[1][1:]) % 2 == 0
                regs.append("r%d" % (int(ins[1][1:]) + 1))
            for k, r in enumerate(regs):
                if mn[0] == "l":
                    R[r] = mem[("sp", off + 4 * k)]
                else:
                    mem[("sp", off + 4 * k)] = R[r]
        elif mn in ("ldm", "stm"):
            for k, r in enumerate(ins[2]):
                if mn == "ldm":
                    R[r] = mem[("sp", 4 * k)]
                else:
                    mem[("sp", 4 * k)] = R[r]
        elif mn in ("ldmia", "ldmdb"):
            base = ins[1].rstrip("!")
            a = R[base] - 16 if mn == "ldmdb" else R[base]
            for k, r in enumerate(ins[2]):
                R[r] = mem[("key", a + 4 * k)]
            R[base] = a if mn == "ldmdb" else a + 16
        elif mn == "subs":
            R[ins[1]] = (R[ins[2]] - 1) & MASK
        else:
            raise ValueError(mn)
    return R


def check_round(P, code, rng, in_map, out_map):
    inputs = [rng.getrandbits(32) for _ in range(8)]
    kbase = 4096
    keymem = {kbase + 4 * i: rng.getrandbits(32) for i in range(-8, 8)}
    cnt = rng.randrange(2, 14)
    mem = {("sp", 0): kbase, ("sp", 4): cnt}
    for k, c in enumerate(CONSTS):
        mem[("sp", 8 + 4 * k)] = c
    smem = dict(mem)
    for a, x in keymem.items():
        smem[("key", a)] = x
    regs = {r: rng.getrandbits(32) for r in REGS}
    for i, (r, t) in enumerate(in_map):
        regs[REGS[r]] = ror(inputs[i], 32 - t)
    rmem = {0: kbase, 4: cnt}
    rmem.update(keymem)
    want, ptr = evaluate(P, inputs, rmem)
    R = simulate(code, regs, smem)
    got = [ror(R[REGS[r]], t) for r, t in out_map]
    if got != want:
        raise SystemExit("allocation check failed")
    if ptr and (smem[("sp", 0)] != ptr["kp"] or smem[("sp", 4)] != ptr["cnt"]):
        raise SystemExit("frame check failed")


# ---------------------------------------------------------------------------
# The circuits against FIPS-197.


def gf_mul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a = (a << 1) ^ (0x11B if a & 0x80 else 0)
        b >>= 1
    return r


def fips_sbox():
    s = []
    for x in range(256):
        inv = 0 if x == 0 else next(y for y in range(1, 256) if gf_mul(x, y) == 1)
        b = inv
        r = 0x63
        for i in range(5):
            r ^= b
            b = ((b << 1) | (b >> 7)) & 0xFF
        s.append(r)
    return s


def check_circuits():
    s = fips_sbox()
    inv = [0] * 256
    for x, y in enumerate(s):
        inv[y] = x
    for inverse in (False, True):
        P = Prog()
        P.inputs = [P.val("p%d" % i, "input") for i in range(8)]
        q = sbox(P, [(v, 0) for v in P.inputs], inverse)
        P.ops.append(Op("out", q, []))
        # Bit x of plane b is bit b of x: all 256 bytes in eight words.
        planes = []
        for b in range(8):
            w = [0] * 8
            for x in range(256):
                if x >> b & 1:
                    w[x // 32] |= 1 << (x % 32)
            planes.append(w)
        res = [[0] * 8 for _ in range(8)]
        for word in range(8):
            out, _ = evaluate(P, [planes[b][word] for b in range(8)], {})
            for b in range(8):
                res[b][word] = out[b]
        for x in range(256):
            y = sum(((res[b][x // 32] >> (x % 32)) & 1) << b for b in range(8))
            want = s[x] ^ 0x63 if not inverse else inv[x ^ 0x63]
            if y != want:
                raise SystemExit("S-box circuit mismatch")


# ---------------------------------------------------------------------------
# Ordering: a list scheduler that keeps few values alive, randomized, the
# cheapest of a fixed set of tries kept.


def schedule(P, rng, mode):
    n = len(P.ops)
    if mode == 0:
        return list(range(n))
    producer = {}
    for i, op in enumerate(P.ops):
        for d in op.dsts:
            producer[d] = i
    deps = [set() for _ in range(n)]
    users = [set() for _ in range(n)]
    for i, op in enumerate(P.ops):
        for v, _ in op.srcs:
            if v in producer:
                deps[i].add(producer[v])
                users[producer[v]].add(i)
    # Keep the side-effect ops in their order.
    seq = [i for i, op in enumerate(P.ops) if op.kind in ("ldm_pair", "ldr_frame", "ldm_keys", "subs", "stm_pair", "out")]
    for a, b in zip(seq, seq[1:]):
        deps[b].add(a)
        users[a].add(b)
    remaining = {}
    for v in producer:
        remaining[v] = 0
    for op in P.ops:
        for v, _ in op.srcs:
            if v in remaining:
                remaining[v] += 1
    for v in P.inputs:
        remaining[v] = sum(1 for op in P.ops for s, _ in op.srcs if s is v)
    ndeps = [len(d) for d in deps]
    ready = [i for i in range(n) if ndeps[i] == 0]
    order = []
    left = dict(remaining)
    sibling = {}
    partner = getattr(P, "partner", {})
    by_src = {}
    for i, op in enumerate(P.ops):
        if op.kind == "and":
            for v, _ in op.srcs:
                if v in partner:
                    by_src[v] = by_src.get(v, []) + [i]
    for v, (w, half) in partner.items():
        if half == 0:
            for i in by_src.get(v, []):
                for j in by_src.get(w, []):
                    if {x for x, _ in P.ops[i].srcs} - {v} == {x for x, _ in P.ops[j].srcs} - {w}:
                        sibling[i], sibling[j] = j, i
    while ready:
        def score(i):
            op = P.ops[i]
            if op.kind in ("ldm_pair", "ldr_frame"):
                return (-100, 0)
            kills = len({v for v, _ in op.srcs if left.get(v, 0) == 1 and v.kind != "const"})
            return (kills - len(op.dsts), rng.random() * mode)
        cand = [i for i in ready if P.ops[i].kind != "out"] or ready
        if order and sibling.get(order[-1]) in ready:
            # The other product of a pair right after the first: their
            # linear forms come in by one LDRD.
            i = sibling[order[-1]]
        else:
            i = max(cand, key=score)
        ready.remove(i)
        order.append(i)
        for v, _ in P.ops[i].srcs:
            if v in left:
                left[v] -= 1
        for u in users[i]:
            ndeps[u] -= 1
            if ndeps[u] == 0:
                ready.append(u)
    assert len(order) == n
    return order


def dependences(P):
    """For each op, the ops it must follow and the ops that must follow it."""
    n = len(P.ops)
    producer = {}
    for i, op in enumerate(P.ops):
        for d in op.dsts:
            producer[d] = i
    deps = [set() for _ in range(n)]
    for i, op in enumerate(P.ops):
        for v, _ in op.srcs:
            if v in producer:
                deps[i].add(producer[v])
    seq = [i for i, op in enumerate(P.ops) if op.kind in ("ldm_pair", "ldr_frame", "ldm_keys", "subs", "stm_pair", "out")]
    for a, b in zip(seq, seq[1:]):
        deps[b].add(a)
    users = [set() for _ in range(n)]
    for i in range(n):
        for d in deps[i]:
            users[d].add(i)
    return deps, users


def allocate(P, order, in_map, hints):
    best = None
    for pen in (0, 2, 4, 8):
        A = Alloc(P, order, pen, in_map, hints).run()
        if best is None or cost(A) < cost(best):
            best = A
    return best


def cost(A):
    # The moves back to r0-r7 count where the round needs them.
    return len(A.code) + (len(parallel_move(A.out_map)) if A.hints else 0)


def best_code(P, tries, seed, in_map=None, hints=True, steps=0):
    """The cheapest code found: list schedules, then moves of single ops
    within their dependences while that does not cost more."""
    rng = random.Random(seed)
    best, best_order = None, None
    for t in range(tries):
        mode = 0 if t == 0 else (t % 3) * 0.5 + 0.01
        order = schedule(P, rng, mode)
        A = allocate(P, order, in_map, hints)
        if best is None or cost(A) < cost(best):
            best, best_order = A, order
    deps, users = dependences(P)
    order = list(best_order)
    pen = best.dirty_penalty
    cur = cost(Alloc(P, order, pen, in_map, hints).run())
    for _ in range(steps):
        pos = {op: k for k, op in enumerate(order)}
        k = rng.randrange(len(order))
        op = order[k]
        lo = max([pos[d] for d in deps[op]], default=-1) + 1
        hi = min([pos[u] for u in users[op]], default=len(order))
        if hi - lo <= 1:
            continue
        new = rng.randrange(lo, hi)
        if new == k:
            continue
        cand = order[:k] + order[k + 1:]
        cand.insert(new if new < k else new - 1, op)
        c = cost(Alloc(P, cand, pen, in_map, hints).run())
        if c <= cur:
            order, cur = cand, c
    A = allocate(P, order, in_map, hints)
    return A if cost(A) < cost(best) else best


HEADER = """\
// SPDX-License-Identifier: MIT
// Generated by scripts/gen-aes-bitsliced-arm.py from the circuits of
// engine_bitsliced.cpp; edit the script and run it again, not this file
// (the test generated_bitsliced_arm checks that the two agree).
//
// The rounds of the bitsliced AES engine (FIPS-197) in ARM assembly:
// encrypt_planes and decrypt_planes of engine_bitsliced.cpp, on the same
// planes and the same plane keys (engine_bitsliced_arm.hpp says for which
// cores).  Each round is straight-line code for one column offset, four of
// them in a loop: the planes enter the loop in r0-r7, each round takes
// them where the previous one left them, and moves bring them back to
// r0-r7 at the end of the fourth round and on the ways out of the loop.
// The branches and the addresses depend on the round count alone.
//
// Frame: [sp] the key pointer, [sp, #4] the full rounds left, [sp, #8]
// and [sp, #12] the masks 0x03030303 and 0x0f0f0f0f, [sp, #16] the
// state pointer; from [sp, #24] the spill slots, cleared before returning:
// first one doubleword for each pair of linear forms that two products of
// the S-box's last layer read with the same factor (LDRD and STRD move
// both halves at once; the frame keeps the 8-byte alignment that the
// procedure call standard gives sp at calls), then single words.
#include "aes/engine_bitsliced_arm.hpp"

#if ZYN_AES_BS_ARM_ASM

	.syntax unified
	.arm
	.text
"""

FOOTER = """
#endif

	.section .note.GNU-stack, "", %progbits
"""


def function(name, decrypt, rounds_code, final_code, nslots):
    frame = SINGLE_BASE + 4 * nslots
    if (36 + frame) % 8:
        frame += 4
    pre = "dec" if decrypt else "enc"
    L = []
    e = L.append
    e("")
    e("// void %s(const uint32_t (*keys)[8], int rounds, uint32_t state[8]):" % name)
    if decrypt:
        e("// the state through the equivalent inverse cipher, keys[rounds] first")
        e("// and keys[0] last; rounds from 1 to 14.")
    else:
        e("// the state through the cipher, keys[0] first and keys[rounds] last;")
        e("// rounds from 1 to 14.")
    e("\t.align\t2")
    e(".L%s_masks:" % pre)
    e("\t.word\t0x03030303, 0x0f0f0f0f")
    e("\t.global\t%s" % name)
    e("\t.hidden\t%s" % name)
    e("\t.type\t%s, %%function" % name)
    e("\t.align\t2")
    e("%s:" % name)
    e("\t.fnstart")
    e("\t.cantunwind")
    e("\tpush\t{r4-r11, lr}")
    e("\tsub\tsp, sp, #%d" % frame)
    e("\tldr\tr8, .L%s_masks" % pre)
    e("\tldr\tr9, .L%s_masks + 4" % pre)
    e("\tstr\tr8, [sp, #8]")
    e("\tstr\tr9, [sp, #12]")
    e("\tstr\tr2, [sp, #16]")
    e("\tsubs\tr12, r1, #1")
    if decrypt:
        e("\tadd\tr10, r0, r1, lsl #5")
        e("\tadd\tr10, r10, #32")
    else:
        e("\tmov\tr10, r0")
    e("\tldm\tr2, {r0-r7}")
    first = "ldmdb" if decrypt else "ldmia"
    halves = [(4, 8), (0, 4)] if decrypt else [(0, 4), (4, 8)]
    for lo, hi in halves:
        e("\t%s\tr10!, {r8, r9, r11, lr}" % first)
        for i, k in zip(range(lo, hi), ("r8", "r9", "r11", "lr")):
            e("\teor\tr%d, r%d, %s" % (i, i, k))
    e("\tstm\tsp, {r10, r12}")
    e("\tbeq\t%s_last" % name)
    e(".L%s_rounds:" % pre)
    for n, (off, code, fix) in enumerate(rounds_code):
        e("\t// round with column offset %d" % off)
        for ins in code:
            e("\t" + fmt(ins))
        if n == 3:
            for ins in fix:
                e("\t" + fmt(ins))
            e("\tbne\t.L%s_rounds" % pre)
            e("\tb\t%s_last" % name)
        else:
            e("\tbeq\t.L%s_exit%d" % (pre, n) if fix else "\tbeq\t%s_last" % name)
    # Leaving the loop after a round that ends with the planes elsewhere.
    for n, (off, code, fix) in enumerate(rounds_code[:3]):
        if fix:
            e(".L%s_exit%d:" % (pre, n))
            for ins in fix:
                e("\t" + fmt(ins))
            e("\tb\t%s_last" % name)
    e("\t.fnend")
    e("\t.size\t%s, . - %s" % (name, name))
    e("")
    e("// The final round (no MixColumns) and the return, on the frame of")
    e("// %s: apart from the loop, which alone stays within the size" % name)
    e("// that tests/check_text_size.sh allows a function.")
    last = name + "_last"
    e("\t.type\t%s, %%function" % last)
    e("\t.align\t2")
    e("%s:" % last)
    e("\t.fnstart")
    e("\t.cantunwind")
    for ins in final_code:
        e("\t" + fmt(ins))
    e("\tldr\tr8, [sp, #16]")
    e("\tstm\tr8, {r0-r7}")
    # Clear the spill slots: eight zero registers, stored from [sp, #20].
    words = (frame - SPILL_BASE) // 4
    nz = min(8, words)
    for r in range(nz):
        e("\tmov\tr%d, #0" % r)
    e("\tadd\tr8, sp, #%d" % SPILL_BASE)
    left = words
    while left:
        k = min(nz, left)
        e("\tstmia\tr8!, {%s}" % ", ".join("r%d" % r for r in range(k)))
        left -= k
    e("\tadd\tsp, sp, #%d" % frame)
    e("\tpop\t{r4-r11, pc}")
    e("\t.fnend")
    e("\t.size\t%s, . - %s" % (last, last))
    return "\n".join(L) + "\n"


STATS = False


def generate(tries, steps):
    check_circuits()
    rng = random.Random(1)
    text = HEADER
    for dec, name in ((False, "zyn_bs_arm_encrypt"), (True, "zyn_bs_arm_decrypt")):
        offsets = [3, 2, 1, 0] if dec else [1, 2, 3, 0]
        rounds = []
        nslots = 0
        in_map = None
        for n, off in enumerate(offsets):
            P = build_round(dec, off, False)
            A = best_code(P, tries, 7, in_map, n == 3, steps)
            check_round(P, A.code, rng, A.in_map, A.out_map)
            rounds.append((off, A.code, parallel_move(A.out_map)))
            if STATS:
                print(name, off, len(A.code), len(parallel_move(A.out_map)), A.nslots, file=sys.stderr)
            nslots = max(nslots, A.nslots)
            in_map = A.out_map
        P = build_round(dec, 0, True)
        A = best_code(P, tries, 7, None, True, steps)
        check_round(P, A.code, rng, A.in_map, A.out_map)
        nslots = max(nslots, A.nslots)
        if STATS:
            print(name, "final", len(A.code), len(parallel_move(A.out_map)), A.nslots, file=sys.stderr)
        text += function(name, dec, rounds, A.code + parallel_move(A.out_map), nslots)
    return text + FOOTER


# The search: list schedules tried per round, then single-op moves.
TRIES = 60
STEPS = 4000

if __name__ == "__main__":
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    args = sys.argv[1:]
    STATS = "--stats" in args
    if STATS:
        args.remove("--stats")
    text = generate(TRIES, STEPS)
    if args and args[0] == "--check":
        with open(args[1]) as f:
            if f.read() != text:
                print("%s differs from what %s writes" % (args[1], sys.argv[0]))
                sys.exit(1)
        sys.exit(0)
    out = args[0] if args else os.path.join(root, "aes", "engine_bitsliced_arm.S")
    with open(out, "w") as f:
        f.write(text)
