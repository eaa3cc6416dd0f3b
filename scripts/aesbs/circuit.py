# SPDX-License-Identifier: MIT
# The bitsliced AES S-box and its inverse (FIPS-197 5.1.1 and 5.3.2) as
# gate lists: the one description from which emit_cpp.py writes the C++
# circuits (aes/engine_bitsliced_circuit.inc) and rounds.py builds the ARM
# rounds (aes/engine_bitsliced_arm.S).
#
# The forward S-box is the Boyar-Peralta circuit ("A depth-16 circuit for
# the AES S-box", 2011) in its three layers: 32 ANDs and 81 XORs per pass,
# on eight planes p0-p7, p7 holding the most significant bit.  The S-box's
# constant 0x63 is left out (the engine folds it into the round keys).
#
# The inverse S-box shares the middle layer: with L the linear part of the
# inverse affine map of FIPS-197 5.3.2 (bit i of L(y) is bits i + 2, i + 5
# and i + 7 of y), InvSubBytes(x) = L(S(L(x) ^ 0x05)) ^ 0x05 with S the
# S-box above plus 0x63; L(0x63) is 0x05, so with 0x63 folded into the
# keys before it, it is L(S'(L(x))).  Its top and bottom layers are the
# forward ones composed with L, their XORs shared by a greedy
# common-subexpression search (Paar's method): 31 and 35 XORs against 23
# and 38 forward.
#
# A gate list is one assignment a line: "name = x ^ y ^ ...", "name = x & y"
# or "name = x"; p0-p7 are the input planes, q0-q7 the output planes.

# The 22 linear forms of the input that the middle layer reads (the top
# layers' results), in the order the C++ keeps them.
TOP_OUTPUTS = ["t1", "t2", "t3", "t4", "t6", "t8", "t9", "t10", "t13", "t14",
               "t15", "t16", "t17", "t19", "t20", "t22", "t23", "t24", "t25",
               "t26", "t27", "u7"]

# The eighteen products the bottom layers combine.
PRODUCTS = ["m%d" % i for i in range(46, 64)]

# Top linear layer of the S-box.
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

# The same for the inverse S-box: the forms of L(p), with the XORs shared.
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

# Middle layer, both directions: the inversion in GF(2^8), through GF(2^4).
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

# Bottom linear layer: S(x) ^ 0x63.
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

# The same followed by L, with the XORs shared.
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


def parse(text):
    """The gates of a list: (name, op, operands), op "^", "&" or "=" (a
    copy); a line of several XORs stays one gate, evaluated left to right."""
    gates = []
    for line in text.strip().splitlines():
        lhs, rhs = [s.strip() for s in line.split("=")]
        if "&" in rhs:
            gates.append((lhs, "&", [s.strip() for s in rhs.split("&")]))
        elif "^" in rhs:
            gates.append((lhs, "^", [s.strip() for s in rhs.split("^")]))
        else:
            gates.append((lhs, "=", [rhs]))
    return gates


def layers(inverse):
    """The three gate lists of the S-box (inverse: of the inverse S-box)."""
    return (INV_SBOX_TOP if inverse else SBOX_TOP, SBOX_MIDDLE,
            INV_SBOX_BOTTOM if inverse else SBOX_BOTTOM)


def evaluate(inverse, planes):
    """The circuit on eight plane words (any int width): q0-q7."""
    env = {"p%d" % i: x for i, x in enumerate(planes)}
    for text in layers(inverse):
        for name, op, args in parse(text):
            acc = env[args[0]]
            for a in args[1:]:
                acc = acc ^ env[a] if op == "^" else acc & env[a]
            env[name] = acc
    return [env["q%d" % i] for i in range(8)]


def gf_mul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a = (a << 1) ^ (0x11B if a & 0x80 else 0)
        b >>= 1
    return r


def fips_sbox():
    """The S-box of FIPS-197 5.1.1: inversion in GF(2^8), then the affine map."""
    s = []
    for x in range(256):
        inv = 0 if x == 0 else next(y for y in range(1, 256) if gf_mul(x, y) == 1)
        b, r = inv, 0x63
        for _ in range(5):
            r ^= b
            b = ((b << 1) | (b >> 7)) & 0xFF
        s.append(r)
    return s


def check():
    """Both circuits on every byte: bit x of plane b is bit b of x, all 256
    bytes at once in 256-bit words."""
    s = fips_sbox()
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
                raise SystemExit("%s circuit wrong at byte %02x" % ("inverse S-box" if inverse else "S-box", x))
