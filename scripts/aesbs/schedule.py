# SPDX-License-Identifier: MIT
# Ordering the operations of a round program: a list scheduler that keeps
# few values alive, randomized, the cheapest of a fixed set of tries kept,
# then moves of single operations within their dependences while that does
# not cost more (the search, run by --search); and the order found written
# compactly, so that the generator replays it instead of searching again.
import random
import re

from .regalloc import Alloc, allocate, cost


def schedule(P, rng, mode):
    n = len(P.ops)
    if mode == 0:
        return list(range(n))
    deps, users = dependences(P)
    remaining = {d: 0 for op in P.ops for d in op.dsts}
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
    producer = {d: i for i, op in enumerate(P.ops) for d in op.dsts}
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
    return deps, users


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


def read_recorded(text):
    """The schedules recorded in the header of a generated file (the
    bitsliced and the NEON engines' assembly): {(function, round): (penalty,
    order text)}, the round as written."""
    out, cur = {}, None
    for line in text.splitlines():
        m = re.match(r"// schedule (\w+) (\w+) (\d+)$", line)
        if m:
            cur = (m.group(1), m.group(2))
            out[cur] = (int(m.group(3)), "")
            continue
        m = re.match(r"// order (\w+)$", line)
        if m and cur:
            out[cur] = (out[cur][0], out[cur][1] + m.group(1))
        elif not line.startswith("//"):
            break
    return out


# An order written as one character for each operation: its index among
# the operations ready at that point (all they depend on placed), in
# program order.
DIGITS = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"


def walk(P, choose, graph=None):
    """The order in which choose(ready, step) picks the operations, by their
    index k in ready (the ones whose dependences are placed, in program
    order); None if it picks none (k outside ready) before the end.
    graph: the (dependences, users) of the operations, when P is not a
    program of this module."""
    deps, users = graph or dependences(P)
    left = [len(d) for d in deps]
    ready = sorted(i for i in range(len(P.ops)) if left[i] == 0)
    order = []
    while ready:
        k = choose(ready, len(order))
        if not 0 <= k < len(ready):
            return None
        i = ready.pop(k)
        order.append(i)
        for u in users[i]:
            left[u] -= 1
            if left[u] == 0:
                ready.append(u)
        ready.sort()
    return order


def encode(P, order, graph=None):
    out = []

    def choose(ready, step):
        k = ready.index(order[step])
        if k >= len(DIGITS):
            raise ValueError("too many ready operations to record")
        out.append(DIGITS[k])
        return k

    walk(P, choose, graph)
    return "".join(out)


def decode(P, text, graph=None):
    """The order that encode wrote as text, or None if text does not fit
    the program (its operations changed since)."""
    if len(text) != len(P.ops):
        return None
    return walk(P, lambda ready, step: DIGITS.find(text[step]), graph)


def replay(P, order, penalty, in_map=None, hints=True):
    """The code of a recorded schedule: its order, allocated with its
    penalty for spilling a value not yet in memory."""
    return Alloc(P, order, penalty, in_map, hints).run()
