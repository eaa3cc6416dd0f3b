# SPDX-License-Identifier: MIT
# The S-box circuits of the NEON engine (neon.py): smaller than those of
# circuit.py, which the scalar engines keep for their register budget.
#
# The forward S-box is Boyar and Peralta's small circuit ("A new
# combinational logic minimization technique with applications to
# cryptology", 2010) made smaller with gates that NEON has beyond AND and
# XOR: 33 ANDs, ORs and selections and 72 XORs (against 32 and 83), 22 of
# them in the top linear layer, 30 in the bottom one.  The four XNORs of
# the published list are plain XORs here, as the S-box's constant 0x63
# goes into the round keys (those XNORs complement exactly bits 0, 1, 5
# and 6).  In the middle layer y18 ^ (y2 & y7) is y2 | y7, as y18 is
# y2 ^ y7, which leaves y18 unmade; and the inversion in GF(2^4), from t21-
# t24 to the nine values the last products take, is 13 gates (5 of them
# selections, VBSL, VBIT or VBIF) where the published list has 21, found
# by search_inversion below and recorded in MIDDLE.
#
# The inverse S-box shares the middle layer (as in circuit.py): with L the
# linear part of the inverse affine map (FIPS-197 5.3.2), InvSubBytes(x) is
# L(S'(L(x ^ 0x63))) with S' the S-box less its constant, so its top layer
# computes the forms of L(p) and its bottom one L of the forward outputs.
# Both are XOR programs found by Boyar and Peralta's distance heuristic
# (shortest_xors), recorded below: 22 and 30 XORs, as few as forward.
#
# Inputs p0-p7 (p7 the most significant bit), outputs q0-q7.
import random

from . import circuit

# Top layer: u0 is the most significant input bit.
TOP = """
u0 = p7
u1 = p6
u2 = p5
u3 = p4
u4 = p3
u5 = p2
u6 = p1
u7 = p0
y14 = u3 ^ u5
y13 = u0 ^ u6
y9 = u0 ^ u3
y8 = u0 ^ u5
t0 = u1 ^ u2
y1 = t0 ^ u7
y4 = y1 ^ u3
y12 = y13 ^ y14
y2 = y1 ^ u0
y5 = y1 ^ u6
y3 = y5 ^ y8
t1 = u4 ^ y12
y15 = t1 ^ u5
y20 = t1 ^ u1
y6 = y15 ^ u7
y10 = y15 ^ t0
y11 = y20 ^ y9
y7 = u7 ^ y11
y17 = y10 ^ y11
y19 = y10 ^ y8
y16 = t0 ^ y11
y21 = y13 ^ y16
"""

# The forms the middle layer reads.
FORMS = ["y%d" % i for i in range(1, 22) if i != 18] + ["u7"]

# Middle layer: the inversion in GF(2^8) through GF(2^4); "s ? x : y" is x
# where s is set, y where it is clear.  From t26 on, the gates are those
# search_inversion(60) writes, with its i0-i3 named t28, t26, t27 and t31.
MIDDLE = """
t2 = y12 & y15
t3 = y3 & y6
t4 = t3 ^ t2
t5 = y4 & u7
t6 = t5 ^ t2
t7 = y13 & y16
t8 = y5 & y1
t9 = t8 ^ t7
t10 = y2 | y7
t11 = t10 ^ t7
t12 = y9 & y11
t13 = y14 & y17
t14 = t13 ^ t12
t15 = y8 & y10
t16 = t15 ^ t12
t17 = t4 ^ t14
t18 = t6 ^ t16
t19 = t9 ^ t14
t21 = t17 ^ y20
t22 = t18 ^ y19
t23 = t19 ^ y21
t24 = t11 ^ t16
t26 = t21 & t23
t27 = t24 ^ t26
t28 = t27 ? t22 : t24
t44 = t28 ? t27 : t23
t31 = t22 ^ t26
t33 = t31 ? t23 : t24
t37 = t44 ^ t33
t29 = t27 ? t21 : t22
t42 = t33 ^ t29
t43 = t28 ? t31 : t21
t45 = t44 ^ t43
t40 = t29 ^ t43
t41 = t37 ^ t40
z0 = t44 & y15
z1 = t37 & y6
z2 = t33 & u7
z3 = t43 & y16
z4 = t40 & y1
z5 = t29 & y7
z6 = t42 & y11
z7 = t45 & y17
z8 = t41 & y10
z9 = t44 & y12
z10 = t37 & y3
z11 = t33 & y4
z12 = t43 & y13
z13 = t40 & y5
z14 = t29 & y2
z15 = t42 & y9
z16 = t45 & y14
z17 = t41 & y8
"""

# Forms of the last products that are sums of two others kept for them
# (true of both directions' forms, as the inverse ones are the forward
# ones of L(p)): made again there rather than kept across the middle layer.
AGAIN = {"y12": ("y13", "y14"), "y3": ("y5", "y8"), "y6": ("y15", "u7"),
         "y17": ("y10", "y11"), "y7": ("u7", "y11"), "y2": ("y4", "y9"),
         "y16": ("y15", "y17")}

# Forms of the last products that go to the stack frame over the middle
# layer, a list to a load (neon.py), for the forward S-box (False) and the
# inverse (True): the lists of the forms whose products meet t33 and t37,
# and t29 and t40; then the forward S-box makes y12 again and keeps its
# other forms in registers, while the inverse rounds, with their larger
# InvMixColumns, make five of the forms of AGAIN again (the subsets whose
# rounds came out shortest).
GROUPS = {False: [["y6", "y3", "u7", "y4"], ["y1", "y5", "y7", "y2"]], True: []}
REMADE = {False: {"y12": AGAIN["y12"]},
          True: {f: AGAIN[f] for f in ("y2", "y3", "y6", "y7", "y16")}}

PRODUCTS = ["z%d" % i for i in range(18)]

# Bottom layer: s0 is the most significant output bit.
BOTTOM = """
t46 = z15 ^ z16
t47 = z10 ^ z11
t48 = z5 ^ z13
t49 = z9 ^ z10
t50 = z2 ^ z12
t51 = z2 ^ z5
t52 = z7 ^ z8
t53 = z0 ^ z3
t54 = z6 ^ z7
t55 = z16 ^ z17
t56 = z12 ^ t48
t57 = t50 ^ t53
t58 = z4 ^ t46
t59 = z3 ^ t54
t60 = t46 ^ t57
t61 = z14 ^ t57
t62 = t52 ^ t58
t63 = t49 ^ t58
t64 = z4 ^ t59
t65 = t61 ^ t62
t66 = z1 ^ t63
s0 = t59 ^ t63
s6 = t56 ^ t62
s7 = t48 ^ t60
t67 = t64 ^ t65
s3 = t53 ^ t66
s4 = t51 ^ t66
s5 = t47 ^ t65
s1 = t64 ^ s3
s2 = t55 ^ t67
q7 = s0
q6 = s1
q5 = s2
q4 = s3
q3 = s4
q2 = s5
q1 = s6
q0 = s7
"""


def parse(text):
    """The gates of a list as circuit.parse reads them, and two more that
    NEON has: "name = x | y" (VORR) and "name = s ? x : y", x where s is
    set and y where it is clear (VBSL, VBIT or VBIF), op "?" with operands
    s, x, y."""
    gates = []
    for line in text.strip().splitlines():
        lhs, rhs = [s.strip() for s in line.split("=")]
        if "?" in rhs:
            sel, rest = rhs.split("?")
            gates.append((lhs, "?", [x.strip() for x in [sel] + rest.split(":")]))
        elif "|" in rhs:
            gates.append((lhs, "|", [x.strip() for x in rhs.split("|")]))
        else:
            gates += circuit.parse(line)
    return gates


def gate(op, xs, mask):
    """One gate on words (mask: all their bits set)."""
    if op == "?":
        s, x, y = xs
        return (s & x) | (~s & mask & y)
    acc = xs[0]
    for x in xs[1:]:
        acc = acc ^ x if op == "^" else acc & x if op == "&" else acc | x
    return acc


def forms(text, inputs):
    """The linear forms of a list of XORs and copies, as bit masks over
    inputs."""
    env = {x: 1 << k for k, x in enumerate(inputs)}
    for name, op, args in parse(text):
        assert op in ("^", "=")
        m = 0
        for a in args:
            m ^= env[a]
        env[name] = m
    return env


def shortest_xors(targets, nvars, seed):
    """Boyar and Peralta's heuristic for a short XOR program of targets
    (masks over nvars inputs): each new signal is the sum of two known ones
    that brings the targets nearest (the sum of their distances, ties by
    the larger sum of squares, then by rng), distances counted exactly over
    all 2^nvars vectors.  Returns (a, b, a ^ b) steps."""
    rng = random.Random(seed)
    n = 1 << nvars
    cnt = [0] + [99] * (n - 1)  # fewest known signals summing to a vector
    base = [1 << k for k in range(nvars)]
    for b in base:
        cnt = [min(cnt[t], cnt[t ^ b] + 1) for t in range(n)]
    tg = sorted(set(targets))
    prog = []
    while any(cnt[t] > 1 for t in tg):
        best = None
        for i in range(len(base)):
            for j in range(i + 1, len(base)):
                b = base[i] ^ base[j]
                if cnt[b] <= 1:
                    continue
                nd = [min(cnt[t], cnt[t ^ b] + 1) - 1 for t in tg]
                key = (-tg.count(b), sum(nd), -sum(x * x for x in nd), rng.random())
                if best is None or key < best[0]:
                    best = (key, base[i], base[j], b)
        prog.append(best[1:])
        base.append(best[3])
        cnt = [min(cnt[t], cnt[t ^ best[3]] + 1) for t in range(n)]
    return prog


def program_text(prog, inputs, names, targets, prefix):
    sig = {1 << k: x for k, x in enumerate(inputs)}
    lines = []
    for k, (a, b, m) in enumerate(prog, 1):
        sig[m] = "%s%d" % (prefix, k)
        lines.append("%s = %s ^ %s" % (sig[m], sig[a], sig[b]))
    return "\n".join(lines + ["%s = %s" % (t, sig[m]) for t, m in zip(names, targets)]) + "\n"


def xor_count(text):
    return sum(len(args) - 1 for _, op, args in parse(text) if op == "^")


def lmap(y):
    """L: bit i of L(y) is bits i + 2, i + 5 and i + 7 of y."""
    return [y[(i + 2) % 8] ^ y[(i + 5) % 8] ^ y[(i + 7) % 8] for i in range(8)]


def inverse_targets():
    """The forms of the inverse S-box's top layer (masks over p0-p7) and of
    its outputs (masks over the products)."""
    p = ["p%d" % i for i in range(8)]
    fwd = forms(TOP, p)
    # Forward form f reads U = L(p): bit k of U is L(p)_k.
    lp = lmap([1 << i for i in range(8)])
    top = []
    for f in FORMS:
        m = 0
        for k in range(8):
            if fwd[f] >> k & 1:
                m ^= lp[k]
        top.append(m)
    bot = forms(BOTTOM, PRODUCTS)
    return top, lmap([bot["q%d" % i] for i in range(8)])


def search_inverse(seeds):
    """The inverse layers anew (gen-aes-neon.py --search-circuit): the
    shortest of shortest_xors over the seeds."""
    top, bot = inverse_targets()
    names = ["q%d" % i for i in range(8)]
    pt = min((shortest_xors(top, 8, s) for s in range(seeds)), key=len)
    pb = min((shortest_xors(bot, 18, s) for s in range(min(seeds, 2))), key=len)
    return (program_text(pt, ["p%d" % i for i in range(8)], FORMS, top, "w"),
            program_text(pb, PRODUCTS, names, bot, "x"))


# The inversion in GF(2^4) of MIDDLE: its inputs and the values it gives.
INVERSION_IN = ["t21", "t22", "t23", "t24"]
INVERSION_OUT = ["t29", "t33", "t37", "t40", "t41", "t42", "t43", "t44", "t45"]


def one_gate(vals):
    """The values one gate of MIDDLE's kinds makes of the values vals
    (truth tables of 16 bits): XOR, AND, OR and selection."""
    out = set()
    for a in vals:
        for b in vals:
            if a < b:
                out |= {a ^ b, a & b, a | b}
            if a != b:
                out |= {(s & a) | (~s & 0xFFFF & b) for s in vals if s not in (a, b)}
    return out


def make_gate(v, made):
    """A gate of the values made (value -> name) giving v, or None."""
    for a, na in made.items():
        for b, nb in made.items():
            if a == b:
                continue
            for r, op in ((a ^ b, "^"), (a & b, "&"), (a | b, "|")):
                if r == v:
                    return "%s %s %s" % (na, op, nb)
            for s, ns in made.items():
                if s not in (a, b) and (s & a) | (~s & 0xFFFF & b) == v:
                    return "%s ? %s : %s" % (ns, na, nb)
    return None


def search_inversion(width):
    """The inversion anew (gen-aes-neon.py --search-circuit): a beam search
    (width sets of values kept a step) for the fewest gates besides the
    nine values, each of which is made as soon as one gate makes it; then
    the gates themselves, the values between named i0, i1, ...  Returns
    the gate list."""
    env = dict(zip(INVERSION_IN, [0x5555, 0x3333, 0x0F0F, 0x00FF]))
    for name, op, args in parse(MIDDLE):
        if all(a in env for a in args) and name not in env:
            env[name] = gate(op, [env[a] for a in args], 0xFFFF)
    want = {env[t]: t for t in INVERSION_OUT}

    def close(vals):
        vals = set(vals)
        while True:
            new = (one_gate(vals) & set(want)) - vals
            if not new:
                return frozenset(vals)
            vals |= new

    rng = random.Random(1)
    beam, found = [close(env[x] for x in INVERSION_IN)], None
    while found is None:
        step = {}
        for vals in beam:
            for v in one_gate(vals) - vals:
                nxt = close(vals | {v})
                step[nxt] = len(nxt & set(want)) + rng.random()
                if set(want) <= nxt:
                    found = nxt
        beam = sorted(step, key=step.get, reverse=True)[:width]
    made = {env[x]: x for x in INVERSION_IN}
    between = sorted(found - set(made) - set(want))
    names = dict(want)
    names.update((v, "i%d" % k) for k, v in enumerate(between))
    lines = []
    while len(made) < len(found):
        v = min(v for v in found - set(made) if make_gate(v, made))
        lines.append("%s = %s" % (names[v], make_gate(v, made)))
        made[v] = names[v]
    return "\n".join(lines) + "\n"


# What search_inverse(20) writes (the bottom layer from the first two
# seeds, each a few seconds), the top layer as it was when the middle one
# still read y18, less that form's XOR: 22 and 30 XORs.
INV_TOP = """
w1 = p4 ^ p6
w2 = p0 ^ p3
w3 = p6 ^ p7
w4 = p3 ^ p4
w5 = w2 ^ w3
w6 = p4 ^ w2
w7 = p1 ^ w6
w8 = w1 ^ w7
w9 = w4 ^ w8
w10 = p5 ^ w9
w11 = w1 ^ w3
w12 = w9 ^ w11
w13 = p4 ^ w3
w14 = p1 ^ w10
w16 = w3 ^ w4
w17 = w7 ^ w14
w18 = p2 ^ p7
w19 = p5 ^ w18
w20 = w9 ^ w18
w21 = w4 ^ w20
w22 = w5 ^ w20
w23 = w17 ^ w22
y1 = w6
y2 = w8
y3 = w11
y4 = w9
y5 = w1
y6 = w13
y7 = w10
y8 = w3
y9 = w4
y10 = w5
y11 = w20
y12 = w12
y13 = w7
y14 = w16
y15 = w23
y16 = w17
y17 = w22
y19 = w2
y20 = w21
y21 = w14
u7 = w19
"""

INV_BOTTOM = """
x1 = z6 ^ z15
x2 = z12 ^ x1
x3 = z16 ^ x2
x4 = z13 ^ x3
x5 = z8 ^ x4
x6 = z2 ^ x5
x7 = z0 ^ x6
x8 = z3 ^ z4
x9 = z5 ^ x5
x10 = z3 ^ x9
x11 = z1 ^ x8
x12 = x4 ^ x8
x13 = z7 ^ x12
x14 = z11 ^ z17
x15 = z14 ^ x11
x16 = z10 ^ x6
x17 = z0 ^ x10
x18 = x11 ^ x17
x19 = x15 ^ x16
x20 = z15 ^ x14
x21 = z9 ^ x20
x22 = z11 ^ x19
x23 = z13 ^ x22
x24 = x21 ^ x22
x25 = z6 ^ x24
x26 = x3 ^ x25
x27 = x13 ^ x14
x28 = z16 ^ x27
x29 = x16 ^ x28
x30 = x17 ^ x29
q0 = x21
q1 = x13
q2 = x18
q3 = x30
q4 = x7
q5 = x23
q6 = x26
q7 = x10
"""


def layers(inverse):
    """The three gate lists of the S-box (inverse: of the inverse S-box)."""
    if inverse:
        return INV_TOP, MIDDLE, INV_BOTTOM
    return TOP, MIDDLE, BOTTOM


def evaluate(inverse, planes):
    env = {"p%d" % i: x for i, x in enumerate(planes)}
    mask = (1 << 256) - 1
    for text in layers(inverse):
        for name, op, args in parse(text):
            env[name] = gate(op, [env[a] for a in args], mask)
    return [env["q%d" % i] for i in range(8)]


def check():
    """Both circuits on every byte against FIPS-197's S-box (from its
    definition, circuit.fips_sbox) and its inverse."""
    s = circuit.fips_sbox()
    inv = [0] * 256
    for x, y in enumerate(s):
        inv[y] = x
    planes = [sum(1 << x for x in range(256) if x >> b & 1) for b in range(8)]
    for inverse in (False, True):
        q = evaluate(inverse, planes)
        for x in range(256):
            y = sum((q[b] >> x & 1) << b for b in range(8))
            want = inv[x ^ 0x63] if inverse else s[x] ^ 0x63
            if y != want:
                raise SystemExit("NEON %s circuit wrong at byte %02x"
                                 % ("inverse S-box" if inverse else "S-box", x))


def gate_counts(inverse):
    """(ANDs, ORs and selections; XORs) of the S-box."""
    top, mid, bot = layers(inverse)
    other = sum(1 for _, op, _ in parse(mid) if op != "^")
    return other, sum(xor_count(t) for t in (top, mid, bot))
