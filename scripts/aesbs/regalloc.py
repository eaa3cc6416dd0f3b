# SPDX-License-Identifier: MIT
# Registers for a scheduled round program (rounds.py): 14 of them, r0-r12
# and lr, given with the furthest-next-use rule, values spilled to the
# stack frame where the registers run out; and a small simulator of the
# instructions, which checks every allocation against the program.
from .rounds import MASK, CONSTS, Val, evaluate, ror

REGS = ["r%d" % i for i in range(13)] + ["lr"]
# Frame: kp, cnt, the two masks, the state pointer, a free word, then the
# spill slots: first a doubleword for each pair of rounds.PAIRS (LDRD and STRD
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
        self.order = list(order)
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
