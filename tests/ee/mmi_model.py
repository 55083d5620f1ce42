#!/usr/bin/env python3
# An independent model of the MMI instructions on Python integers, the oracle
# of tests/ee/mmi_test.cpp. Each input line is
#   MNEMONIC rs rt rd hi lo sa field
# (128-bit values as hexadecimal, sa the shift-amount register, field the
# instruction's sa field); each output line is "rd hi lo" after the instruction.
import sys

M32 = (1 << 32) - 1
M64 = (1 << 64) - 1
M128 = (1 << 128) - 1


def split(x, bits):
    return [(x >> (bits * i)) & ((1 << bits) - 1) for i in range(128 // bits)]


def join(values, bits):
    out = 0
    for i, v in enumerate(values):
        out |= (v & ((1 << bits) - 1)) << (bits * i)
    return out


def signed(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v >> (bits - 1) else v


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def sext32(v):
    return signed(v, 32) & M64


def trunc_div(a, b):
    # Division truncated toward zero, remainder with the dividend's sign.
    q = abs(a) // abs(b)
    if (a < 0) != (b < 0):
        q = -q
    return q, a - q * b


class State:
    def __init__(self, rs, rt, rd, hi, lo, sa, field):
        self.rs, self.rt, self.rd, self.hi, self.lo = rs, rt, rd, hi, lo
        self.sa, self.field = sa, field

    # HI/LO words by name: ("LO", 2) is LO.w2.
    def word(self, reg, i):
        return split(self.hi if reg == "HI" else self.lo, 32)[i]

    def set_word(self, reg, i, v):
        words = split(self.hi if reg == "HI" else self.lo, 32)
        words[i] = v & M32
        if reg == "HI":
            self.hi = join(words, 32)
        else:
            self.lo = join(words, 32)

    def set_pipe_dwords(self, k, lo_value, hi_value):
        lo_d = split(self.lo, 64)
        hi_d = split(self.hi, 64)
        lo_d[k] = lo_value & M64
        hi_d[k] = hi_value & M64
        self.lo, self.hi = join(lo_d, 64), join(hi_d, 64)

    def set_rd_low(self, v):
        self.rd = (self.rd & ~M64 & M128) | (v & M64)


def lanewise(bits, fn, sign=False):
    def op(st):
        a = split(st.rs, bits)
        b = split(st.rt, bits)
        if sign:
            a = [signed(x, bits) for x in a]
            b = [signed(x, bits) for x in b]
        st.rd = join([fn(x, y) for x, y in zip(a, b)], bits)
    return op


def unary(bits, fn, sign=False):
    def op(st):
        b = split(st.rt, bits)
        if sign:
            b = [signed(x, bits) for x in b]
        st.rd = join([fn(x) for x in b], bits)
    return op


def sat_signed(bits, v):
    return clamp(v, -(1 << (bits - 1)), (1 << (bits - 1)) - 1)


def sat_unsigned(bits, v):
    return clamp(v, 0, (1 << bits) - 1)


OPS = {}

for name, bits in (("W", 32), ("H", 16), ("B", 8)):
    ones = (1 << bits) - 1
    OPS["PADD" + name] = lanewise(bits, lambda x, y: x + y)
    OPS["PSUB" + name] = lanewise(bits, lambda x, y: x - y)
    OPS["PCGT" + name] = lanewise(bits, lambda x, y, o=ones: o if x > y else 0, sign=True)
    OPS["PCEQ" + name] = lanewise(bits, lambda x, y, o=ones: o if x == y else 0)
    OPS["PADDS" + name] = lanewise(bits, lambda x, y, n=bits: sat_signed(n, x + y), sign=True)
    OPS["PSUBS" + name] = lanewise(bits, lambda x, y, n=bits: sat_signed(n, x - y), sign=True)
    OPS["PADDU" + name] = lanewise(bits, lambda x, y, n=bits: sat_unsigned(n, x + y))
    OPS["PSUBU" + name] = lanewise(bits, lambda x, y, n=bits: sat_unsigned(n, x - y))
for name, bits in (("W", 32), ("H", 16)):
    OPS["PMAX" + name] = lanewise(bits, max, sign=True)
    OPS["PMIN" + name] = lanewise(bits, min, sign=True)
    OPS["PABS" + name] = unary(bits, lambda x, n=bits: sat_signed(n, abs(x)), sign=True)


def padsbh(st):
    a, b = split(st.rs, 16), split(st.rt, 16)
    st.rd = join([a[i] - b[i] if i < 4 else a[i] + b[i] for i in range(8)], 16)


OPS["PADSBH"] = padsbh

OPS["PAND"] = lambda st: setattr(st, "rd", st.rs & st.rt)
OPS["POR"] = lambda st: setattr(st, "rd", st.rs | st.rt)
OPS["PXOR"] = lambda st: setattr(st, "rd", st.rs ^ st.rt)
OPS["PNOR"] = lambda st: setattr(st, "rd", ~(st.rs | st.rt) & M128)


def shifts(st, bits, kind, amount):
    lanes = split(st.rt, bits)
    if kind == "LL":
        out = [x << amount for x in lanes]
    elif kind == "RL":
        out = [x >> amount for x in lanes]
    else:
        out = [signed(x, bits) >> amount for x in lanes]
    st.rd = join(out, bits)


for kind in ("LL", "RL", "RA"):
    OPS["PS%sH" % kind] = lambda st, k=kind: shifts(st, 16, k, st.field % 16)
    OPS["PS%sW" % kind] = lambda st, k=kind: shifts(st, 32, k, st.field)


def variable_shift(kind):
    def op(st):
        a, b = split(st.rs, 32), split(st.rt, 32)
        out = []
        for k in (0, 2):
            n = a[k] % 32
            if kind == "LL":
                out.append(sext32((b[k] << n) & M32))
            elif kind == "RL":
                out.append(b[k] >> n)
            else:
                out.append(sext32(signed(b[k], 32) >> n))
        st.rd = join(out, 64)
    return op


OPS["PSLLVW"] = variable_shift("LL")
OPS["PSRLVW"] = variable_shift("RL")
OPS["PSRAVW"] = variable_shift("RA")


def plzcw(st):
    out = split(st.rd, 32)
    for k in (0, 1):
        w = split(st.rs, 32)[k]
        top = w >> 31
        count = 0
        for bit in range(30, -1, -1):
            if (w >> bit) & 1 != top:
                break
            count += 1
        out[k] = count
    st.rd = join(out, 32)


OPS["PLZCW"] = plzcw


# Lane orders as the instruction descriptions list them: ("t", i) is rt's lane
# i, ("s", i) rs's lane i, rd from lane 0 upward.
def ordered(bits, picks):
    def op(st):
        src = {"s": split(st.rs, bits), "t": split(st.rt, bits)}
        st.rd = join([src[r][i] for r, i in picks], bits)
    return op


def interleave(bits, first):
    n = 64 // bits
    picks = []
    for i in range(first, first + n):
        picks += [("t", i), ("s", i)]
    return ordered(bits, picks)


def pack(bits):
    n = 128 // bits
    return ordered(bits, [("t", i) for i in range(0, n, 2)] + [("s", i) for i in range(0, n, 2)])


for name, bits in (("W", 32), ("H", 16), ("B", 8)):
    OPS["PEXTL" + name] = interleave(bits, 0)
    OPS["PEXTU" + name] = interleave(bits, 64 // bits)
    OPS["PPAC" + name] = pack(bits)


def t_order(bits, order):
    return ordered(bits, [("t", i) for i in order])


OPS["PINTH"] = ordered(16, [("t", 0), ("s", 4), ("t", 1), ("s", 5), ("t", 2), ("s", 6), ("t", 3), ("s", 7)])
OPS["PINTEH"] = ordered(16, [("t", 0), ("s", 0), ("t", 2), ("s", 2), ("t", 4), ("s", 4), ("t", 6), ("s", 6)])
OPS["PCPYLD"] = ordered(64, [("t", 0), ("s", 0)])
OPS["PCPYUD"] = ordered(64, [("s", 1), ("t", 1)])
OPS["PCPYH"] = t_order(16, [0, 0, 0, 0, 4, 4, 4, 4])
OPS["PEXEH"] = t_order(16, [2, 1, 0, 3, 6, 5, 4, 7])
OPS["PREVH"] = t_order(16, [3, 2, 1, 0, 7, 6, 5, 4])
OPS["PEXCH"] = t_order(16, [0, 2, 1, 3, 4, 6, 5, 7])
OPS["PEXEW"] = t_order(32, [2, 1, 0, 3])
OPS["PROT3W"] = t_order(32, [1, 2, 0, 3])
OPS["PEXCW"] = t_order(32, [0, 2, 1, 3])


def pext5(w):
    r, g, b, a = w & 31, (w >> 5) & 31, (w >> 10) & 31, (w >> 15) & 1
    return (r << 3) | (g << 11) | (b << 19) | (a << 31)


def ppac5(w):
    r, g, b, a = (w & 0xFF) >> 3, ((w >> 8) & 0xFF) >> 3, ((w >> 16) & 0xFF) >> 3, w >> 31
    return r | (g << 5) | (b << 10) | (a << 15)


OPS["PEXT5"] = unary(32, pext5)
OPS["PPAC5"] = unary(32, ppac5)


def qfsrv(st):
    s = st.sa
    st.rd = (((st.rs << 128) | st.rt) >> s) & M128 if s <= 128 else 0


OPS["QFSRV"] = qfsrv


# Word multiplies: pipelines on words 0 and 2.
def word_multiply(is_signed, mode):
    def op(st):
        a, b = split(st.rs, 32), split(st.rt, 32)
        rd = []
        for k in (0, 1):
            x, y = a[2 * k], b[2 * k]
            if is_signed:
                x, y = signed(x, 32), signed(y, 32)
            acc = (st.word("HI", 2 * k) << 32) | st.word("LO", 2 * k)
            value = {"mult": x * y, "add": acc + x * y, "sub": acc - x * y}[mode] & M64
            st.set_pipe_dwords(k, sext32(value & M32), sext32(value >> 32))
            rd.append(value)
        st.rd = join(rd, 64)
    return op


OPS["PMULTW"] = word_multiply(True, "mult")
OPS["PMULTUW"] = word_multiply(False, "mult")
OPS["PMADDW"] = word_multiply(True, "add")
OPS["PMADDUW"] = word_multiply(False, "add")
OPS["PMSUBW"] = word_multiply(True, "sub")

SLOTS = [("LO", 0), ("LO", 1), ("HI", 0), ("HI", 1), ("LO", 2), ("LO", 3), ("HI", 2), ("HI", 3)]


def halfword_products(st):
    a, b = split(st.rs, 16), split(st.rt, 16)
    return [signed(a[i], 16) * signed(b[i], 16) for i in range(8)]


def rd_from_even_slots(st):
    st.rd = join([st.word(*SLOTS[i]) for i in (0, 2, 4, 6)], 32)


def halfword_multiply(mode):
    def op(st):
        p = halfword_products(st)
        for i in range(8):
            old = st.word(*SLOTS[i])
            st.set_word(*SLOTS[i], {"mult": p[i], "add": old + p[i], "sub": old - p[i]}[mode])
        if mode == "mult":
            st.rd = join([p[0], p[2], p[4], p[6]], 32)
        else:
            rd_from_even_slots(st)
    return op


OPS["PMULTH"] = halfword_multiply("mult")
OPS["PMADDH"] = halfword_multiply("add")
OPS["PMSUBH"] = halfword_multiply("sub")


def horizontal(sign):
    def op(st):
        p = halfword_products(st)
        for j in range(4):
            st.set_word(*SLOTS[2 * j], p[2 * j + 1] + sign * p[2 * j])
        rd_from_even_slots(st)
    return op


OPS["PHMADH"] = horizontal(1)
OPS["PHMSBH"] = horizontal(-1)


def divide_pairs(is_signed):
    def op(st):
        a, b = split(st.rs, 32), split(st.rt, 32)
        for k in (0, 1):
            x, y = a[2 * k], b[2 * k]
            if y == 0:
                continue
            if is_signed:
                q, r = trunc_div(signed(x, 32), signed(y, 32))
                st.set_pipe_dwords(k, sext32(q & M32), sext32(r & M32))
            else:
                st.set_pipe_dwords(k, x // y, x % y)
    return op


OPS["PDIVW"] = divide_pairs(True)
OPS["PDIVUW"] = divide_pairs(False)


def pdivbw(st):
    d = signed(st.rt & 0xFFFF, 16)
    if d == 0:
        return
    for k, w in enumerate(split(st.rs, 32)):
        q, r = trunc_div(signed(w, 32), d)
        st.set_word("LO", k, q)
        st.set_word("HI", k, r)


OPS["PDIVBW"] = pdivbw


# The base-style forms on word 0 of rs and rt.
def pipe_multiply(pipe, is_signed, accumulate):
    def op(st):
        x, y = st.rs & M32, st.rt & M32
        if is_signed:
            x, y = signed(x, 32), signed(y, 32)
        value = x * y
        if accumulate:
            value += (st.word("HI", 2 * pipe) << 32) | st.word("LO", 2 * pipe)
        value &= M64
        st.set_pipe_dwords(pipe, sext32(value & M32), sext32(value >> 32))
        st.set_rd_low(split(st.lo, 64)[pipe])
    return op


OPS["MADD"] = pipe_multiply(0, True, True)
OPS["MADDU"] = pipe_multiply(0, False, True)
OPS["MADD1"] = pipe_multiply(1, True, True)
OPS["MADDU1"] = pipe_multiply(1, False, True)
OPS["MULT1"] = pipe_multiply(1, True, False)
OPS["MULTU1"] = pipe_multiply(1, False, False)


def div1(st):
    x, y = signed(st.rs & M32, 32), signed(st.rt & M32, 32)
    if y:
        q, r = trunc_div(x, y)
        st.set_pipe_dwords(1, sext32(q & M32), sext32(r & M32))


def divu1(st):
    # Unsigned division, the results sign-extended like every 32-bit result.
    x, y = st.rs & M32, st.rt & M32
    if y:
        st.set_pipe_dwords(1, sext32(x // y), sext32(x % y))


OPS["DIV1"] = div1
OPS["DIVU1"] = divu1

OPS["MFHI1"] = lambda st: st.set_rd_low(st.hi >> 64)
OPS["MFLO1"] = lambda st: st.set_rd_low(st.lo >> 64)
OPS["MTHI1"] = lambda st: setattr(st, "hi", (st.hi & M64) | ((st.rs & M64) << 64))
OPS["MTLO1"] = lambda st: setattr(st, "lo", (st.lo & M64) | ((st.rs & M64) << 64))
OPS["PMFHI"] = lambda st: setattr(st, "rd", st.hi)
OPS["PMFLO"] = lambda st: setattr(st, "rd", st.lo)
OPS["PMTHI"] = lambda st: setattr(st, "hi", st.rs)
OPS["PMTLO"] = lambda st: setattr(st, "lo", st.rs)


def pmfhl(st):
    f = st.field
    if f == 0:
        rd_from_even_slots(st)
    elif f == 1:
        st.rd = join([st.word(*SLOTS[i]) for i in (1, 3, 5, 7)], 32)
    elif f == 2:
        out = []
        for k in (0, 1):
            value = signed((st.word("HI", 2 * k) << 32) | st.word("LO", 2 * k), 64)
            out.append(sat_signed(32, value) & M64)
        st.rd = join(out, 64)
    elif f == 3:
        st.rd = join([st.word(*SLOTS[i]) & 0xFFFF for i in range(8)], 16)
    elif f == 4:
        st.rd = join([sat_signed(16, signed(st.word(*SLOTS[i]), 32)) for i in range(8)], 16)


def pmthl(st):
    if st.field == 0:
        for j, w in enumerate(split(st.rs, 32)):
            st.set_word(*SLOTS[2 * j], w)


OPS["PMFHL"] = pmfhl
OPS["PMTHL"] = pmthl


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        name = parts[0]
        rs, rt, rd, hi, lo = (int(v, 16) for v in parts[1:6])
        st = State(rs, rt, rd, hi, lo, int(parts[6]), int(parts[7]))
        OPS[name](st)
        print("%032x %032x %032x" % (st.rd & M128, st.hi & M128, st.lo & M128))


if __name__ == "__main__":
    main()
