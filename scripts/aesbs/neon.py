# SPDX-License-Identifier: MIT
# aes/engine_neon_arm.S: the rounds of the NEON bitsliced AES engine
# (engine_neon.cpp) for 32-bit ARMv7-A with NEON, from the circuits of
# neon_circuit.py.
#
# Eight blocks go through the rounds together as eight 128-bit planes in
# q-registers: plane b holds bit b of every byte, bit k of each byte coming
# from block k.  Between the rounds a plane's bytes are in row-major order
# (byte 4r + c holds row r, column c), so that the rows are its four 32-bit
# lanes: the next row down is one VEXT away and the row two down is the
# other half of the register, which an XOR of doubleword halves reads for
# free.  The planes enter and leave in the blocks' own column-major order;
# the ShiftRows of the first and of the last round, a VTBL with constant
# indices, change between the two orders as well.
#
# Each round is one straight-line program on SSA values (its S-box layer,
# ShiftRows, MixColumns or InvMixColumns, round key), ordered by a
# randomised list scheduler that keeps few values alive, improved by moving
# single operations, and given the 16 q-registers by the furthest-next-use
# rule, spilling to the stack frame where they run out.  That search takes
# minutes, so the orders it finds are recorded in the generated file and
# replayed from there (gen-aes-neon.py --search finds them again).  The
# code is simulated against the program, and the circuits are checked
# against FIPS-197, before anything is written.
import bisect
import random

from . import neon_circuit
from . import schedule as sched_text

MASK128 = (1 << 128) - 1
MASK64 = (1 << 64) - 1

# The frame: first the areas of the S-box's groups of forms (neon_circuit.
# GROUPS), each addressed by a core register that the stores advance and
# the load takes back; then the spill slots, addressed by a core register
# each (VST1/VLD1 of two doublewords, one instruction), further slots by
# two VSTR/VLDR.
# (lr holds the return address of the middle rounds, function below.)
CORE_REGS = ["r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12"]


def frame_layout(decrypt):
    """(group registers, group offsets, slot registers, offset of the
    first slot)."""
    groups = neon_circuit.GROUPS[decrypt]
    offs = [16 * sum(len(g) for g in groups[:k]) for k in range(len(groups))]
    return (CORE_REGS[:len(groups)], offs, CORE_REGS[len(groups):],
            16 * sum(len(g) for g in groups))


class Op:
    def __init__(self, kind, dsts, srcs, arg=None):
        self.kind, self.dsts, self.srcs, self.arg = kind, dsts, srcs, arg


class Prog:
    def __init__(self):
        self.ops = []
        self.n = 0
        self.inputs = ["p%d" % i for i in range(8)]
        self.outputs = None

    def new(self, hint="v"):
        self.n += 1
        return "%s.%d" % (hint, self.n)

    def op(self, kind, srcs, arg=None, ndst=1, hint="v"):
        dsts = [self.new(hint) for _ in range(ndst)]
        self.ops.append(Op(kind, dsts, list(srcs), arg))
        return dsts[0] if ndst == 1 else dsts

    def xor(self, *xs):
        acc = xs[0]
        for x in xs[1:]:
            acc = self.op("xor", [acc, x])
        return acc

    def keys(self):
        # Four planes a load (VLDM of eight doublewords).
        ks = []
        for j in range(2):
            ks += self.op("ldk", [], ndst=4, hint="k")
        return ks


# The gates of neon_circuit besides XOR.
OPS = {"&": "and", "|": "orr", "?": "bsl"}


def sbox(P, p, inverse, again=None, groups=None):
    """again: forms that the last products take made anew, each one XOR of
    two other forms, after the other factor of the product exists (which
    shortens the lives of the forms across the middle layer).  groups:
    lists of forms that go to the stack frame as soon as they are made,
    one store each, and come back for the last products together, one
    VLDMDB a list."""
    again = neon_circuit.REMADE[inverse] if again is None else again
    groups = neon_circuit.GROUPS[inverse] if groups is None else groups
    where = {f: g for g, fs in enumerate(groups) for f in fs}
    stores = [[] for _ in groups]
    back = {}
    env = {"p%d" % i: p[i] for i in range(8)}
    late = {}

    # The other factors of each group's products.
    factors = [set() for _ in groups]
    for name, op, args in neon_circuit.parse(neon_circuit.MIDDLE):
        if op == "&" and name.startswith("z") and args[1] in where:
            factors[where[args[1]]].add(args[0])

    def reload(f):
        g = where[f]
        if f not in back:
            # When all of them exist.
            P.op("reload", [], arg=g, ndst=len(stores[g]), hint="r")
            P.ops[-1].pre = [i for i, _ in stores[g]]
            P.ops[-1].afters = [env[x] for x in sorted(factors[g])]
            for (_, x), v in zip(stores[g], P.ops[-1].dsts):
                back[x] = v
        return back[f]

    for text in neon_circuit.layers(inverse):
        for name, op, args in neon_circuit.parse(text):
            if op == "&" and name.startswith("z"):
                def make(f):
                    if f in where:
                        return reload(f)
                    if f not in again:
                        return env[f]
                    if f not in late:
                        a, b = again[f]
                        late[f] = P.op("xor", [make(a), make(b)])
                        P.ops[-1].after = env[args[0]]
                    return late[f]
                env[name] = P.op("and", [env[args[0]], make(args[1])])
                continue
            if op == "=":
                env[name] = env[args[0]]
            elif op in OPS:
                env[name] = P.op(OPS[op], [env[a] for a in args])
            else:
                env[name] = P.xor(*[env[a] for a in args])
            if name in where:
                g = where[name]
                # The stores of a group in a fixed order, that of the
                # registers they come back to.
                P.op("spill", [env[name]], arg=g, ndst=0)
                P.ops[-1].pre = [i for i, _ in stores[g][-1:]]
                stores[g].append((len(P.ops) - 1, name))
    return [env["q%d" % i] for i in range(8)]


def mix_columns(P, a):
    """MixColumns on row-major planes a: 2(a ^ a1) ^ a1 ^ (a2 ^ a3), with
    aj the planes j rows further down; a2 ^ a3 is t = a ^ a1 two rows
    down, the other half of its register."""
    a1 = [P.op("ext1", [x]) for x in a]
    t = [P.op("xor", [a[i], a1[i]]) for i in range(8)]
    u = [P.op("xswap", [a1[i], t[i]]) for i in range(8)]
    out = []
    for i in range(8):
        terms = [u[i], t[i - 1]]
        if i in (1, 3, 4):
            terms.append(t[7])
        out.append(P.xor(*terms))
    return out


def inv_prefix(P, a):
    """a ^ 4(a ^ a2): InvMixColumns is MixColumns after it.  a ^ a2 has two
    equal halves h = a.lo ^ a.hi, so the product 4h is made on doublewords
    and goes into both halves of a: 29 doubleword XORs."""
    h = [P.op("fold", [x]) for x in a]
    h67 = P.op("dxor", [h[6], h[7]])
    r = [h[6], h67, P.op("dxor", [h[0], h[7]]), P.op("dxor", [h[1], h[6]]),
         P.op("dxor", [h[2], h67]), P.op("dxor", [h[3], h[7]]), h[4], h[5]]
    return [P.op("addh", [a[i], r[i]]) for i in range(8)]


def build_round(decrypt, where):
    """where: "first" (round key 0 first, column-major planes in), "mid" or
    "last" (column-major planes out, no MixColumns)."""
    P = Prog()
    p = list(P.inputs)
    if where == "first":
        k = P.keys()
        p = [P.xor(p[i], k[i]) for i in range(8)]
    s = sbox(P, p, decrypt)
    idx = P.op("ldc", [], arg=where, hint="i")
    a = [P.op("sr", [x, idx], arg=where) for x in s]
    if where != "last":
        if decrypt:
            a = inv_prefix(P, a)
        a = mix_columns(P, a)
    k = P.keys()
    P.outputs = [P.xor(a[i], k[i]) for i in range(8)]
    return P


# ---------------------------------------------------------------------------
# ShiftRows indices: VTBL output byte j takes table byte idx[j].


def sr_indices(decrypt, where):
    sign = -1 if decrypt else 1
    idx = []
    for j in range(16):
        if where == "last":
            c, r = divmod(j, 4)  # output column-major
        else:
            r, c = divmod(j, 4)  # output row-major
        sc = (c + sign * r) % 4
        if where == "first":
            src = 4 * sc + r  # input column-major
        else:
            src = 4 * r + sc
        if where == "mid":
            src -= 8 * (j // 8)  # each half from its own half
        idx.append(src)
    return idx


# ---------------------------------------------------------------------------
# Reference evaluation on 128-bit integers (byte j in bits 8j..8j+7).


def byte(x, j):
    return x >> (8 * j) & 0xFF


def from_bytes(bs):
    return sum(b << (8 * j) for j, b in enumerate(bs))


def swap_halves(x):
    return (x >> 64) | ((x & ((1 << 64) - 1)) << 64)


def evaluate(P, inputs, keys, decrypt):
    env = dict(zip(P.inputs, inputs))
    kq = list(keys)
    frame = {}
    for op in P.ops:
        s = [env[v] for v in op.srcs]
        if op.kind == "xor":
            r = [s[0] ^ s[1]]
        elif op.kind == "and":
            r = [s[0] & s[1]]
        elif op.kind == "orr":
            r = [s[0] | s[1]]
        elif op.kind == "bsl":
            r = [neon_circuit.gate("?", s, MASK128)]
        elif op.kind == "ext1":
            r = [((s[0] >> 32) | (s[0] << 96)) & MASK128]
        elif op.kind == "xswap":
            r = [s[0] ^ swap_halves(s[1])]
        elif op.kind == "fold":
            r = [(s[0] ^ s[0] >> 64) & MASK64]
        elif op.kind == "dxor":
            r = [(s[0] ^ s[1]) & MASK64]
        elif op.kind == "addh":
            r = [s[0] ^ (s[1] & MASK64) * (1 + (1 << 64))]
        elif op.kind == "ldk":
            r = [kq.pop(0) for _ in op.dsts]
        elif op.kind == "spill":
            frame.setdefault(op.arg, []).append(s[0])
            r = []
        elif op.kind == "reload":
            r = frame.pop(op.arg)
        elif op.kind == "ldc":
            r = [from_bytes(sr_indices(decrypt, op.arg))]
        elif op.kind == "sr":
            ix = [byte(s[1], j) for j in range(16)]
            if op.arg == "mid":
                r = [from_bytes([byte(s[0], ix[j] + 8 * (j // 8)) for j in range(16)])]
            else:
                r = [from_bytes([byte(s[0], ix[j]) for j in range(16)])]
        for d, x in zip(op.dsts, r):
            env[d] = x
    return [env[v] for v in P.outputs]


# ---------------------------------------------------------------------------
# Ordering.


def dependences(P):
    """(deps, users): the operations each operation waits for and the ones
    that wait for it (the key loads in their order)."""
    n = len(P.ops)
    producer = {}
    for i, op in enumerate(P.ops):
        for d in op.dsts:
            producer[d] = i
    deps = [set() for _ in range(n)]
    for i, op in enumerate(P.ops):
        for v in op.srcs:
            if v in producer:
                deps[i].add(producer[v])
        if getattr(op, "after", None) in producer:
            deps[i].add(producer[op.after])
        deps[i].update(getattr(op, "pre", []))
        deps[i].update(producer[v] for v in getattr(op, "afters", []))
    loads = [i for i, op in enumerate(P.ops) if op.kind == "ldk"]
    for a, b in zip(loads, loads[1:]):
        deps[b].add(a)
    users = [set() for _ in range(n)]
    for i in range(n):
        for d in deps[i]:
            users[d].add(i)
    return deps, users


def schedule(P, rng, noise, graph=None):
    deps, users = graph or dependences(P)
    n = len(P.ops)
    uses = {}
    for op in P.ops:
        for v in op.srcs:
            uses[v] = uses.get(v, 0) + 1
    ndeps = [len(d) for d in deps]
    ready = [i for i in range(n) if ndeps[i] == 0]
    order = []
    left = dict(uses)
    while ready:
        def score(i):
            op = P.ops[i]
            kills = len({v for v in op.srcs if left.get(v, 0) == 1})
            # Loads as late as possible: they only add values.  The round
            # keys and the ShiftRows indices not before an operation waits
            # for them alone, unless nothing else is ready.
            late = 0
            if op.kind in ("ldk", "ldc", "reload"):
                late = -3
                if op.kind != "reload" and all(ndeps[u] > 1 for u in users[i]):
                    late = -100
            return kills - len(op.dsts) + late + rng.random() * noise
        i = max(ready, key=score)
        ready.remove(i)
        order.append(i)
        for v in P.ops[i].srcs:
            left[v] -= 1
        for u in users[i]:
            ndeps[u] -= 1
            if ndeps[u] == 0:
                ready.append(u)
    assert len(order) == n
    return order


# ---------------------------------------------------------------------------
# Registers.


def d(q, half):
    return "d%d" % (2 * q + half)


class Alloc:
    def __init__(self, P, order, decrypt, in_map=None, fixed_out=None):
        """in_map, fixed_out: the q-registers of the inputs and outputs
        (identity when absent; fixed_out False: the outputs anywhere)."""
        self.P, self.order, self.decrypt = P, order, decrypt
        self.in_map = in_map or list(range(8))
        self.fixed_out = fixed_out
        self.code = []  # (text, kind) kind: "q" 128-bit data, "d", "mem"
        self.reg = {}  # value -> q
        self.held = [None] * 16
        self.slot = {}  # value -> slot
        self.free_slots = []
        self.nslots = 0
        pos = {}
        for t, i in enumerate(order):
            for v in P.ops[i].srcs:
                pos.setdefault(v, []).append(t)
        for k, v in enumerate(P.outputs):
            pos.setdefault(v, []).append(len(order) + k)
        self.pos = pos
        for q, v in zip(self.in_map, P.inputs):
            self.reg[v], self.held[q] = q, v
        if fixed_out is None or fixed_out is True:
            fixed_out = list(range(8))
        self.fixed_out = fixed_out
        self.out_reg = dict(zip(P.outputs, fixed_out)) if fixed_out else {}

    def next_use(self, v, t):
        p = self.pos.get(v)
        if not p:
            return None
        k = bisect.bisect_left(p, t)
        return p[k] if k < len(p) else None

    def emit(self, text, kind):
        self.code.append((text, kind))

    def store(self, v):
        if v in self.slot:
            return
        s = self.free_slots.pop(0) if self.free_slots else self.new_slot()
        self.slot[v] = s
        q = self.reg[v]
        _, _, slot_regs, base = frame_layout(self.decrypt)
        if s < len(slot_regs):
            self.emit("vst1.64\t{%s-%s}, [%s]" % (d(q, 0), d(q, 1), slot_regs[s]), "mem")
        else:
            off = base + 16 * s
            self.emit("vstr\t%s, [sp, #%d]" % (d(q, 0), off), "mem")
            self.emit("vstr\t%s, [sp, #%d]" % (d(q, 1), off + 8), "mem")

    def new_slot(self):
        self.nslots += 1
        return self.nslots - 1

    def load(self, v, q):
        s = self.slot[v]
        _, _, slot_regs, base = frame_layout(self.decrypt)
        if s < len(slot_regs):
            self.emit("vld1.64\t{%s-%s}, [%s]" % (d(q, 0), d(q, 1), slot_regs[s]), "mem")
        else:
            off = base + 16 * s
            self.emit("vldr\t%s, [sp, #%d]" % (d(q, 0), off), "mem")
            self.emit("vldr\t%s, [sp, #%d]" % (d(q, 1), off + 8), "mem")
        self.reg[v], self.held[q] = q, v

    def evict(self, q, t):
        v = self.held[q]
        if v is None:
            return
        if self.next_use(v, t) is not None:
            self.store(v)
        del self.reg[v]
        self.held[q] = None

    def victim(self, t, keep):
        best, far = None, -1
        for q in range(16):
            if q in keep:
                continue
            v = self.held[q]
            if v is None:
                return q
            u = self.next_use(v, t)
            u = 10 ** 9 if u is None else u
            # A value already in the frame costs no store.
            w = u + (self.penalty if v not in self.slot else 0)
            if w > far:
                best, far = q, w
        return best

    def get_reg(self, t, keep, prefer=None):
        if prefer is not None and prefer not in keep and self.held[prefer] is None:
            return prefer
        for q in range(16):
            if q not in keep and self.held[q] is None:
                return q
        q = self.victim(t, keep)
        self.evict(q, t)
        return q

    def release_dead(self, t):
        for q in range(16):
            v = self.held[q]
            if v is not None and self.next_use(v, t) is None:
                del self.reg[v]
                self.held[q] = None
                if v in self.slot:
                    self.free_slots.append(self.slot.pop(v))
        self.free_slots.sort()
        for v in list(self.slot):
            if v not in self.reg and self.next_use(v, t) is None:
                self.free_slots.append(self.slot.pop(v))
        self.free_slots.sort()

    def run(self, penalty):
        self.penalty = penalty
        P = self.P
        for t, i in enumerate(self.order):
            op = P.ops[i]
            keep = set()
            for v in op.srcs:
                if v not in self.reg:
                    q = self.get_reg(t, keep | {self.reg[x] for x in op.srcs if x in self.reg})
                    self.load(v, q)
                keep.add(self.reg[v])
            srcq = [self.reg[v] for v in op.srcs]
            # Sources whose last use this is may give their register.
            dying = [self.reg[v] for v in op.srcs if self.next_use(v, t + 1) is None]
            if op.kind == "spill":
                r = frame_layout(self.decrypt)[0][op.arg]
                q = self.reg[op.srcs[0]]
                self.emit("vst1.64\t{%s-%s}, [%s]!" % (d(q, 0), d(q, 1), r), "mem")
                self.drop_dying(t)
                self.release_dead(t + 1)
                continue
            if op.kind == "reload":
                r = frame_layout(self.decrypt)[0][op.arg]
                n = self.group(t, len(op.dsts))
                self.emit("vldmdb\t%s!, {%s-%s}" % (r, d(n, 0), d(n + len(op.dsts) - 1, 1)),
                          "mem")
                for k, v in enumerate(op.dsts):
                    self.reg[v], self.held[n + k] = n + k, v
                continue
            if op.kind == "ldk":
                n = self.group(t, len(op.dsts))
                self.emit("vldm\tr0!, {%s-%s}" % (d(n, 0), d(n + len(op.dsts) - 1, 1)), "mem")
                for k, v in enumerate(op.dsts):
                    self.reg[v], self.held[n + k] = n + k, v
                continue
            if op.kind == "bsl":
                self.select(op, t, keep, srcq, dying)
                continue
            forbid = set()
            if op.kind in ("xswap", "addh"):
                forbid.add(srcq[1])
            if op.kind == "sr" and op.arg != "mid":
                forbid.add(srcq[0])
            dst = op.dsts[0]
            want = self.out_reg.get(dst)
            cand = [q for q in dying if q not in forbid]
            if want is not None and (self.held[want] is None or want in cand):
                q = want
            elif cand:
                q = cand[0]
            else:
                q = self.get_reg(t, keep | forbid, want)
            self.emit_op(op, q, srcq)
            self.define(t, q, dst)
        self.final_moves()
        return self

    def select(self, op, t, keep, srcq, dying):
        """A selection overwrites one of its operands: one whose last use
        this is, else a copy of the selector."""
        dst = op.dsts[0]
        for k in (1, 2, 0):
            if srcq[k] in dying:
                q = srcq[k]
                break
        else:
            k, q = 0, self.get_reg(t, keep)
            self.emit("vmov\tq%d, q%d" % (q, srcq[0]), "q")
        sel, x, y = ["q%d" % r for r in srcq]
        if k == 0:
            self.emit("vbsl\tq%d, %s, %s" % (q, x, y), "q")
        elif k == 1:
            self.emit("vbif\tq%d, %s, %s" % (q, y, sel), "q")
        else:
            self.emit("vbit\tq%d, %s, %s" % (q, x, sel), "q")
        self.define(t, q, dst)

    def define(self, t, q, dst):
        """q holds dst, the result of the op at t."""
        self.drop_dying(t)
        old = self.held[q]
        if old is not None and old != dst:
            del self.reg[old]
        self.reg[dst], self.held[q] = q, dst
        self.release_dead(t + 1)

    def drop_dying(self, t):
        for v in self.P.ops[self.order[t]].srcs:
            if self.next_use(v, t + 1) is None and v in self.reg:
                r = self.reg.pop(v)
                if self.held[r] == v:
                    self.held[r] = None
                if v in self.slot:
                    self.free_slots.append(self.slot.pop(v))
                    self.free_slots.sort()

    def group(self, t, size):
        best, cost = None, None
        for n in range(17 - size):
            c = 0
            for q in range(n, n + size):
                v = self.held[q]
                if v is not None:
                    u = self.next_use(v, t)
                    c += 1000 - (u - t) + (0 if v in self.slot else 1000)
            if cost is None or c < cost:
                best, cost = n, c
        for q in range(best, best + size):
            self.evict(q, t)
        return best

    def emit_op(self, op, q, s):
        k = op.kind
        if k in ("xor", "and", "orr"):
            self.emit("%s\tq%d, q%d, q%d" % ("v" + k.replace("xor", "eor"), q, s[0], s[1]), "q")
        elif k == "ext1":
            self.emit("vext.8\tq%d, q%d, q%d, #4" % (q, s[0], s[0]), "q")
        elif k == "xswap":
            self.emit("veor\t%s, %s, %s" % (d(q, 0), d(s[0], 0), d(s[1], 1)), "d")
            self.emit("veor\t%s, %s, %s" % (d(q, 1), d(s[0], 1), d(s[1], 0)), "d")
        elif k == "fold":
            self.emit("veor\t%s, %s, %s" % (d(q, 0), d(s[0], 0), d(s[0], 1)), "d")
        elif k == "dxor":
            self.emit("veor\t%s, %s, %s" % (d(q, 0), d(s[0], 0), d(s[1], 0)), "d")
        elif k == "addh":
            self.emit("veor\t%s, %s, %s" % (d(q, 0), d(s[0], 0), d(s[1], 0)), "d")
            self.emit("veor\t%s, %s, %s" % (d(q, 1), d(s[0], 1), d(s[1], 0)), "d")
        elif k == "ldc":
            if op.arg == "mid":
                self.emit("vld1.64\t{%s-%s}, [r3]" % (d(q, 0), d(q, 1)), "mem")
            else:
                off = 16 if op.arg == "first" else 32
                self.emit("vldr\t%s, [r3, #%d]" % (d(q, 0), off), "mem")
                self.emit("vldr\t%s, [r3, #%d]" % (d(q, 1), off + 8), "mem")
        elif k == "sr":
            a, i = s
            if op.arg == "mid":
                self.emit("vtbl.8\t%s, {%s}, %s" % (d(q, 0), d(a, 0), d(i, 0)), "d")
                self.emit("vtbl.8\t%s, {%s}, %s" % (d(q, 1), d(a, 1), d(i, 1)), "d")
            else:
                self.emit("vtbl.8\t%s, {%s-%s}, %s" % (d(q, 0), d(a, 0), d(a, 1), d(i, 0)), "d")
                self.emit("vtbl.8\t%s, {%s-%s}, %s" % (d(q, 1), d(a, 0), d(a, 1), d(i, 1)), "d")
        else:
            raise ValueError(k)

    def final_moves(self):
        if not self.fixed_out:
            # Outputs wherever they are; spilled ones reloaded anywhere.
            for v in self.P.outputs:
                if v not in self.reg:
                    self.load(v, self.held.index(None))
            self.out_map = [self.reg[v] for v in self.P.outputs]
            return
        self.out_map = list(self.fixed_out)
        # Outputs to their registers: moves first (cycles by VSWP), then
        # reloads.
        want = dict(self.out_reg)
        while True:
            moved = False
            for v, k in want.items():
                q = self.reg.get(v)
                if q is None or q == k:
                    continue
                if self.held[k] is None:
                    self.emit("vmov\tq%d, q%d" % (k, q), "q")
                    self.held[q], self.held[k], self.reg[v] = None, v, k
                    moved = True
            if not moved:
                break
        for v, k in want.items():
            q = self.reg.get(v)
            if q is not None and q != k:
                w = self.held[k]
                self.emit("vswp\tq%d, q%d" % (k, q), "q")
                self.held[k], self.held[q] = v, w
                self.reg[v] = k
                if w is not None:
                    self.reg[w] = q
        for v, k in want.items():
            if self.reg.get(v) is None:
                assert self.held[k] is None
                self.load(v, k)


def count(code):
    single = len(code)
    double = sum(2 if kind == "q" else 1 for _, kind in code)
    return single, double


# ---------------------------------------------------------------------------
# A simulator of the instructions above.


def simulate(code, regs, mem, keys, consts):
    dr = {}
    for q, x in regs.items():
        dr[2 * q] = x & ((1 << 64) - 1)
        dr[2 * q + 1] = x >> 64

    def dn(s):
        return int(s.strip().lstrip("d"))

    def qn(s):
        return int(s.strip().lstrip("q"))

    def getq(n):
        return dr.get(2 * n, 0) | dr.get(2 * n + 1, 0) << 64

    def setq(n, x):
        dr[2 * n], dr[2 * n + 1] = x & ((1 << 64) - 1), x >> 64

    kq = list(keys)
    for text, _ in code:
        m, rest = text.split("\t")
        a = [x.strip() for x in rest.replace("{", "").replace("}", "").split(",")]
        if m in ("veor", "vand", "vorr") and a[0].startswith("q"):
            x, y = getq(qn(a[1])), getq(qn(a[2]))
            setq(qn(a[0]), x ^ y if m == "veor" else x & y if m == "vand" else x | y)
        elif m == "vbsl":
            setq(qn(a[0]), neon_circuit.gate("?", [getq(qn(x)) for x in a], MASK128))
        elif m == "veor":
            dr[dn(a[0])] = dr[dn(a[1])] ^ dr[dn(a[2])]
        elif m == "vext.8":
            x = getq(qn(a[1]))
            setq(qn(a[0]), ((x >> 32) | (x << 96)) & MASK128)
        elif m == "vmov":
            setq(qn(a[0]), getq(qn(a[1])))
        elif m == "vmov.i8":
            setq(qn(a[0]), int(a[1].lstrip("#"), 16 if "x" in a[1] else 10) * (MASK128 // 0xFF))
        elif m in ("vshl.u8", "vshr.u8", "vsri.8", "vsli.8"):
            x, n = getq(qn(a[1])), int(a[2].lstrip("#"))
            dst = getq(qn(a[0]))
            r = 0
            for j in range(16):
                b, o = x >> (8 * j) & 0xFF, dst >> (8 * j) & 0xFF
                if m == "vshl.u8":
                    v = b << n & 0xFF
                elif m == "vshr.u8":
                    v = b >> n
                elif m == "vsri.8":
                    v = (b >> n) | (o & ~(0xFF >> n) & 0xFF)
                else:
                    v = (b << n & 0xFF) | (o & ((1 << n) - 1))
                r |= v << (8 * j)
            setq(qn(a[0]), r)
        elif m in ("vbit", "vbif"):
            dst, x, msk = getq(qn(a[0])), getq(qn(a[1])), getq(qn(a[2]))
            if m == "vbif":
                msk = ~msk & MASK128
            setq(qn(a[0]), (dst & ~msk & MASK128) | (x & msk))
        elif m == "vswp":
            x, y = getq(qn(a[0])), getq(qn(a[1]))
            setq(qn(a[0]), y)
            setq(qn(a[1]), x)
        elif m == "vtbl.8":
            lo, hi = a[1].split("-") if "-" in a[1] else (a[1], a[1])
            tab = [dr[n] for n in range(dn(lo), dn(hi) + 1)]
            tb = [t >> (8 * j) & 0xFF for t in tab for j in range(8)]
            ix = dr[dn(a[-1])]
            r = 0
            for j in range(8):
                b = ix >> (8 * j) & 0xFF
                r |= (tb[b] if b < len(tb) else 0) << (8 * j)
            dr[dn(a[0])] = r
        elif m == "vldm" and a[0] == "r0!":
            lo, hi = a[1].split("-")
            for n in range(dn(lo), dn(hi) + 1, 2):
                setq(n // 2, kq.pop(0))
        elif m == "vld1.64" and a[1] == "[r3]":
            lo, hi = a[0].split("-")
            x = consts["mid"]
            dr[dn(lo)], dr[dn(hi)] = x & ((1 << 64) - 1), x >> 64
        elif m == "vldr" and a[1] == "[r3":
            off = int(a[2].strip("#]"))
            x = consts["first" if off < 32 else "last"]
            dr[dn(a[0])] = (x >> (64 * ((off // 8) % 2))) & ((1 << 64) - 1)
        elif m == "vst1.64" and a[1].endswith("]!"):
            lo, hi = a[0].split("-")
            mem.setdefault(a[1][1:-2], []).append(getq(dn(lo) // 2))
        elif m == "vldmdb":
            lo, hi = a[1].split("-")
            vals = mem.pop(a[0][:-1])
            assert len(vals) == (dn(hi) - dn(lo) + 1) // 2
            for k, x in enumerate(vals):
                setq(dn(lo) // 2 + k, x)
        elif m == "vst1.64":
            lo, hi = a[0].split("-")
            mem[a[1]] = getq(dn(lo) // 2)
        elif m == "vld1.64":
            lo, hi = a[0].split("-")
            setq(dn(lo) // 2, mem[a[1]])
        elif m == "vstr":
            mem[(a[1], a[2])] = dr[dn(a[0])]
        elif m == "vldr":
            dr[dn(a[0])] = mem[(a[1], a[2])]
        else:
            raise ValueError(text)
    return getq


def check(P, A, decrypt, rng):
    consts = {w: from_bytes(sr_indices(decrypt, w)) for w in ("first", "mid", "last")}
    for _ in range(3):
        ins = [rng.getrandbits(128) for _ in range(8)]
        keys = [rng.getrandbits(128) for _ in range(16)]
        want = evaluate(P, ins, keys, decrypt)
        getq = simulate(A.code, dict(zip(A.in_map, ins)), {}, keys, consts)
        got = [getq(q) for q in A.out_map]
        if want != got:
            raise SystemExit("NEON round code differs from its program")


def cost(A):
    single, double = count(A.code)
    return single + double, double


# What the allocation may charge for evicting a value not yet in the frame
# (Alloc.victim).
PENALTIES = (0, 2, 4, 8, 16, 32)


def best_code(P, decrypt, tries, seed, in_map=None, fixed_out=None, steps=0):
    """The cheapest code found: list schedules, each allocated with every
    penalty, then moves of single operations within their dependences
    while that does not cost more."""
    rng = random.Random(seed)
    graph = dependences(P)
    best = None
    for k in range(tries):
        order = schedule(P, rng, 0 if k == 0 else 0.5 + 3 * rng.random(), graph)
        for pen in PENALTIES:
            A = Alloc(P, order, decrypt, in_map, fixed_out).run(pen)
            if best is None or cost(A) < cost(best):
                best = A
    deps, users = graph
    order, pen, cur = list(best.order), best.penalty, cost(best)
    for _ in range(steps):
        pos = {op: t for t, op in enumerate(order)}
        t = rng.randrange(len(order))
        op = order[t]
        lo = max([pos[x] for x in deps[op]], default=-1) + 1
        hi = min([pos[x] for x in users[op]], default=len(order))
        new = rng.randrange(lo, hi)
        if new == t:
            continue
        cand = order[:t] + order[t + 1:]
        cand.insert(new if new < t else new - 1, op)
        A = Alloc(P, cand, decrypt, in_map, fixed_out).run(pen)
        if cost(A) <= cur:
            order, cur, best = cand, cost(A), A
    return best


def replay(P, decrypt, text, penalty, in_map=None, fixed_out=None):
    """The code of a recorded order (schedule.encode), or None if it does
    not fit the program."""
    order = sched_text.decode(P, text, dependences(P))
    if order is None:
        return None
    return Alloc(P, order, decrypt, in_map, fixed_out).run(penalty)


# ---------------------------------------------------------------------------
# The transposition of eight blocks to eight planes and back: within every
# byte position, bit b of block q changes places with bit q of plane b (an
# 8 x 8 transposition, its own inverse), one exchange step per index bit.


def transpose(x, free):
    """x: the q-registers of blocks (or planes) 0-7; free: free q-registers
    (at least three).  Returns the code and the registers of the result."""
    x, free = list(x), list(free)
    m = {1: free.pop(0), 2: free.pop(0)}
    code = [("vmov.i8\tq%d, #0x55" % m[1], "q"), ("vmov.i8\tq%d, #0x33" % m[2], "q")]
    pairs = [(1, q, q + 1) for q in (0, 2, 4, 6)] + [(2, q, q + 2) for q in (0, 1, 4, 5)]
    for sh, i, j in pairs:
        # The bits of b under m with the bits of a under m << sh.
        a, b, t = x[i], x[j], free.pop(0)
        code += [("vshl.u8\tq%d, q%d, #%d" % (t, b, sh), "q"),
                 ("vbit\tq%d, q%d, q%d" % (t, a, m[sh]), "q"),
                 ("vshr.u8\tq%d, q%d, #%d" % (a, a, sh), "q"),
                 ("vbif\tq%d, q%d, q%d" % (a, b, m[sh]), "q")]
        x[i], x[j] = t, a
        free.append(b)
    for i in range(4):
        a, b, t = x[i], x[i + 4], free[0]
        code += [("vmov\tq%d, q%d" % (t, b), "q"),
                 ("vsri.8\tq%d, q%d, #4" % (b, a), "q"),
                 ("vsli.8\tq%d, q%d, #4" % (a, t), "q")]
    return code, x


def check_transpose(rng):
    blocks = [rng.getrandbits(128) for _ in range(8)]
    code, out = transpose(range(8), range(8, 16))
    getq = simulate(code, dict(enumerate(blocks)), {}, [], {})
    planes = [getq(q) for q in out]
    for j in range(16):
        for b in range(8):
            for k in range(8):
                if (planes[b] >> (8 * j + k) & 1) != (blocks[k] >> (8 * j + b) & 1):
                    raise SystemExit("transposition wrong")
    code2, back = transpose(out, [q for q in range(16) if q not in out])
    getq = simulate(code2, dict(zip(out, planes)), {}, [], {})
    if [getq(q) for q in back] != blocks:
        raise SystemExit("transposition not its own inverse")


# ---------------------------------------------------------------------------
# The file.

HEADER = """\
// SPDX-License-Identifier: MIT
// Generated by scripts/gen-aes-neon.py from the circuits of
// scripts/aesbs/neon_circuit.py; edit those or the generator (scripts/
// aesbs/neon.py) and run it again, not this file (the test generated_neon checks
// that the two agree).
//
// The block loops of the NEON bitsliced AES engine (engine_neon.cpp,
// FIPS-197) for 32-bit ARMv7-A with NEON: eight blocks at a time as eight
// 128-bit planes, bit k of every byte from block k, plane b holding bit b.
// The planes come in and go out in the blocks' column-major byte order and
// are row-major between the rounds (scripts/aesbs/neon.py says why).  Each
// round is straight-line code: the first (round key 0, then the round), one
// middle round in a loop, the last; the planes stand in q0-q7 between them.
// The branches and the addresses depend on the round count and the length
// alone; the spill slots are cleared before returning, and in the
// constant-time build the NEON registers that are not restored too.
//
// void zyn_neon_ecb_encrypt(const uint8x16_t *keys, int rounds,
//                           const uint8_t *in, uint8_t *out, size_t groups)
// void zyn_neon_decrypt(same, uint8_t *iv)
//   keys: the plane keys in the order the rounds use them, eight planes
//   each; rounds: 10, 12 or 14; groups of eight blocks, at least one; in
//   may be out; iv: nullptr for ECB, else CBC from iv, which is replaced by
//   the last ciphertext block.
//
// The schedule of each round, which the generator replays (its --search
// finds it again): "schedule FUNCTION ROUND PENALTY", PENALTY what its
// register allocation charges for evicting a value not yet in the frame,
// then in "order" lines each of the round's operations as its index among
// those ready at that point (scripts/aesbs/schedule.py).
@SCHEDULE@#include "aes/engine_neon.hpp"

#if ZYN_AES_ENGINE_NEON

	.syntax unified
	.arch	armv7-a
	.fpu	neon
	.arm
	.text
"""

FOOTER = """
#endif

	.section .note.GNU-stack, "", %progbits
"""


def table(label, decrypt):
    out = ["\t.p2align 4", "%s:" % label]
    for w in ("mid", "first", "last"):
        out.append("\t.byte\t" + ", ".join(str(x) for x in sr_indices(decrypt, w)))
    return out


def function(name, decrypt, cbc, codes, nslots, tin, tout, out_map):
    # Frame: the spill slots, then the key pointer, the middle rounds, out,
    # the groups left and iv.
    group_regs, group_offs, slot_regs, base = frame_layout(decrypt)
    F = base + 16 * nslots
    frame = F + 32
    L = []
    e = L.append
    # The middle rounds, two a pass, in a function of their own that
    # shares the caller's frame and registers (r0 the keys, r1 the rounds
    # left, r3 the ShiftRows indices, the slot registers), which keeps
    # either function's loop short.
    mid = "%s_rounds" % name
    e("\t.p2align 4")
    e("\t.type\t%s, %%function" % mid)
    e("%s:" % mid)
    e("1:")
    for text, _ in codes["mid"] + codes["mid2"]:
        e("\t" + text)
    e("\tsubs\tr1, r1, #2")
    e("\tbne\t1b")
    e("\tbx\tlr")
    e("\t.size\t%s, . - %s" % (mid, mid))
    for text in table(".L%s_sr" % name, decrypt):
        e(text)
    e("\t.p2align 4")
    e("\t.global\t%s" % name)
    e("\t.hidden\t%s" % name)
    e("\t.type\t%s, %%function" % name)
    e("%s:" % name)
    e("\tpush\t{r4-r11, lr}")
    e("\tvpush\t{d8-d15}")
    e("\tsub\tsp, sp, #%d" % frame)
    # Caller's stack arguments: above the frame, the 64 bytes of d8-d15 and
    # the 36 of the core registers.
    above = frame + 64 + 36
    e("\tldr\tr12, [sp, #%d]" % above)
    if cbc:
        e("\tldr\tlr, [sp, #%d]" % (above + 4))
        e("\tstr\tlr, [sp, #%d]" % (F + 16))
        e("\tcmp\tlr, #0")
        e("\tmoveq\tr4, #0")
        e("\tmovne\tr4, #1")
        e("\tstr\tr4, [sp, #%d]" % (F + 20))
    e("\tsub\tr1, r1, #2")
    e("\tstr\tr0, [sp, #%d]" % F)
    e("\tstr\tr1, [sp, #%d]" % (F + 4))
    e("\tstr\tr3, [sp, #%d]" % (F + 8))
    e("\tstr\tr12, [sp, #%d]" % (F + 12))
    for r, off in zip(group_regs, group_offs):
        e("\tadd\t%s, sp, #%d" % (r, off))
    for s in range(min(nslots, len(slot_regs))):
        e("\tadd\t%s, sp, #%d" % (slot_regs[s], base + 16 * s))
    e("\tadr\tr3, .L%s_sr" % name)
    e("2:")
    for k in range(4):
        e("\tvld1.8\t{d%d-d%d}, [r2]!" % (4 * k, 4 * k + 3))
    for text, _ in tin:
        e("\t" + text)
    e("\tldr\tr0, [sp, #%d]" % F)
    e("\tldr\tr1, [sp, #%d]" % (F + 4))
    for text, _ in codes["first"]:
        e("\t" + text)
    e("\tbl\t%s" % mid)
    for text, _ in codes["last"]:
        e("\t" + text)
    for text, _ in tout:
        e("\t" + text)
    if cbc:
        # Plaintext k is block k ^ ciphertext k - 1 (iv for the first).
        res = out_map
        chain = [q for q in range(16) if q not in res]
        e("\tldr\tr0, [sp, #%d]" % (F + 20))
        e("\tcmp\tr0, #0")
        e("\tbeq\t3f")
        e("\tldr\tr1, [sp, #%d]" % (F + 16))
        e("\tsub\tr0, r2, #128")
        e("\tvld1.8\t{d%d-d%d}, [r1]" % (2 * chain[0], 2 * chain[0] + 1))
        for k in range(1, 8):
            e("\tvld1.8\t{d%d-d%d}, [r0]!" % (2 * chain[k], 2 * chain[k] + 1))
        for k in range(8):
            e("\tveor\tq%d, q%d, q%d" % (res[k], res[k], chain[k]))
        e("\tvld1.8\t{d%d-d%d}, [r0]" % (2 * chain[0], 2 * chain[0] + 1))
        e("\tvst1.8\t{d%d-d%d}, [r1]" % (2 * chain[0], 2 * chain[0] + 1))
        e("3:")
    e("\tldr\tr1, [sp, #%d]" % (F + 8))
    for k in range(8):
        q = out_map[k]
        e("\tvst1.8\t{d%d-d%d}, [r1]!" % (2 * q, 2 * q + 1))
    e("\tstr\tr1, [sp, #%d]" % (F + 8))
    e("\tldr\tr0, [sp, #%d]" % (F + 12))
    e("\tsubs\tr0, r0, #1")
    e("\tstr\tr0, [sp, #%d]" % (F + 12))
    e("\tbne\t2b")
    # The spill slots held key and state planes.
    e("\tvmov.i8\tq8, #0")
    for off in range(0, base, 16):
        e("\tvstr\td16, [sp, #%d]" % off)
        e("\tvstr\td17, [sp, #%d]" % (off + 8))
    for s in range(nslots):
        if s < len(slot_regs):
            e("\tvst1.64\t{d16-d17}, [%s]" % slot_regs[s])
        else:
            e("\tvstr\td16, [sp, #%d]" % (base + 16 * s))
            e("\tvstr\td17, [sp, #%d]" % (base + 16 * s + 8))
    # The registers held key and state planes too: cleared in the
    # constant-time build (q8 is zero already; d8-d15 get the caller's
    # values back).
    e("#if defined(ZYNCIPHER_CONSTANT_TIME)")
    for q in list(range(4)) + list(range(9, 16)):
        e("\tvmov.i8\tq%d, #0" % q)
    e("#endif")
    e("\tadd\tsp, sp, #%d" % frame)
    e("\tvpop\t{d8-d15}")
    e("\tpop\t{r4-r11, pc}")
    e("\t.size\t%s, . - %s" % (name, name))
    return "\n".join(L) + "\n"


# The search (generate without recorded schedules): list schedules tried
# per round, then single-operation moves; SEED the best of seeds 1-14 for
# both functions (the rounds' totals weighted by how often they run).
TRIES = 600
STEPS = 6000
SEED = 6


def round_code(P, decrypt, name, w, recorded, in_map, fixed_out):
    if recorded is None:
        return best_code(P, decrypt, TRIES, SEED, in_map, fixed_out, STEPS)
    if (name, w) not in recorded:
        raise SystemExit("no schedule recorded for %s round %s: run with --search" % (name, w))
    pen, text = recorded[(name, w)]
    A = replay(P, decrypt, text, pen, in_map, fixed_out)
    if A is None:
        raise SystemExit("the schedule recorded for %s round %s does not fit the "
                         "program: run with --search" % (name, w))
    return A


def generate(recorded=None, stats=False):
    """The assembly: the rounds' schedules replayed from recorded
    (schedule.read_recorded), or searched for if it is None."""
    import sys
    neon_circuit.check()
    rng = random.Random(5)
    check_transpose(rng)
    tin, in_map = transpose(range(8), range(8, 16))
    text, record = "", []
    for decrypt in (False, True):
        name = "zyn_neon_decrypt" if decrypt else "zyn_neon_ecb_encrypt"
        # The middle rounds (8, 10 or 12 of them) two to a pass of the
        # loop: the first of the two leaves its planes wherever they are,
        # the second puts them back where the loop began.
        codes, nslots, m = {}, 0, in_map
        for w in ("first", "mid", "mid2", "last"):
            P = build_round(decrypt, "mid" if w == "mid2" else w)
            A = round_code(P, decrypt, name, w, recorded, m,
                           loop_map if w == "mid2" else False)
            check(P, A, decrypt, rng)
            record.append("// schedule %s %s %d\n" % (name, w, A.penalty))
            order = sched_text.encode(P, A.order, dependences(P))
            for k in range(0, len(order), 66):
                record.append("// order %s\n" % order[k:k + 66])
            codes[w] = A.code
            nslots = max(nslots, A.nslots)
            if w == "first":
                loop_map = A.out_map
            m = A.out_map
            if w == "last":
                last_map = A.out_map
            if stats:
                print("decrypt" if decrypt else "encrypt", w,
                      "instructions %d, counting 128-bit ones twice %d, slots %d"
                      % (count(A.code) + (A.nslots,)), file=sys.stderr)
        tout, out_map = transpose(last_map, [q for q in range(16) if q not in last_map])
        if stats:
            print("transpositions", count(tin), count(tout), file=sys.stderr)
        text += "\n" + function(name, decrypt, decrypt, codes, nslots, tin, tout, out_map)
    return HEADER.replace("@SCHEDULE@", "".join(record)) + text + FOOTER
