# SPDX-License-Identifier: MIT
# The rounds of the bitsliced AES engine as straight-line programs on SSA
# values, for the ARM code: each round (S-box layer from circuit.py,
# MixColumns or InvMixColumns for the round's column offset, round key) is
# one program, its values 32-bit planes.  A view (value, r) stands for
# ror(value, r): rotations cost nothing on ARM, where every gate takes its
# second operand through the barrel shifter.
from . import circuit

MASK = 0xFFFFFFFF

# Mask constants kept in the frame: every mask rows_cols needs is one of
# them, rotated, or its complement.
CONSTS = [0x03030303, 0x0F0F0F0F]


def ror(x, n):
    n %= 32
    return ((x >> n) | (x << (32 - n))) & MASK if n else x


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
        """The gates of a list of circuit.py, a line of several XORs as a
        chain of two-input ones."""
        for name, op, args in circuit.parse(text):
            acc = env[args[0]]
            for a in args[1:]:
                acc = self.and_(acc, env[a], name) if op == "&" else self.xor(acc, env[a], name)
            env[name] = acc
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
    top, middle, bottom = circuit.layers(inverse)
    P.circuit(top, env)
    if not hasattr(P, "partner"):
        P.partner, P.partner_index = {}, {}
        for k, (a, b) in enumerate(PAIRS):
            va, vb = env[a][0], env[b][0]
            assert va not in P.partner and vb not in P.partner and va is not vb
            P.partner[va], P.partner[vb] = (vb, 0), (va, 1)
            P.partner_index[va] = P.partner_index[vb] = k
    P.circuit(middle, env)
    P.circuit(bottom, env)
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


def evaluate(P, inputs, mem):
    """A program on logical values: its outputs, and the key pointer and
    round count it stores."""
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
