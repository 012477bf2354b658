#!/usr/bin/python3
"""High-precision references for the unary real and complex kernels.

  accuracy_refs.py refs  [--out tests/machfunc/data/accuracy_refs.tsv]
      Chosen arguments (known hard cases and seeded samples over each domain
      and over the regions where the kernels switch to a more accurate form),
      each with its 200-bit reference rounded to the nearest double, and the
      ulp bound the tests assert for its region. The tests read this file; it
      is committed, so CI needs no mpmath.

  accuracy_refs.py table --lib build/release/libtalvexrtl.so [--count 20000]
                         [--out docs/accuracy.md]
      Measures every kernel on COUNT seeded arguments per kernel against the
      same references, beside the platform library (glibc's libm, and its C99
      complex functions, which std::complex calls), and writes the table.

Needs Debian's python3-mpmath (run with /usr/bin/python3). Errors are in
units in the last place of the reference: for complex results normwise (the
ulp of the larger part) and part-wise (each part in its own ulp) for parts
not tiny against the other (at least 2^-30 of it).
"""
import argparse
import ctypes
import math
import os
import random
import sys
from multiprocessing import Pool

import mpmath
from mpmath import mp, mpf, mpc

mp.prec = 200
MAXD = sys.float_info.max
TINY_PART = 2.0 ** -30
PHI = (1 + mpmath.sqrt(5)) / 2


# ---- references ---------------------------------------------------------------

def fib(z):
    return (PHI ** z - mpmath.cospi(z) / PHI ** z) / mpmath.sqrt(5)


def luc(z):
    return PHI ** z + mpmath.cospi(z) / PHI ** z


def sinc(z):
    return mpf(1) if z == 0 else mpmath.sin(z) / z


REAL = {
    'exp': mpmath.exp, 'log': mpmath.log, 'logtwo': lambda x: mpmath.log(x, 2),
    'logten': mpmath.log10, 'sin': mpmath.sin, 'cos': mpmath.cos, 'tan': mpmath.tan,
    'asin': mpmath.asin, 'acos': mpmath.acos, 'atan': mpmath.atan, 'sinh': mpmath.sinh,
    'cosh': mpmath.cosh, 'tanh': mpmath.tanh, 'asinh': mpmath.asinh, 'acosh': mpmath.acosh,
    'atanh': mpmath.atanh, 'sqrt': mpmath.sqrt, 'invsqrt': lambda x: 1 / mpmath.sqrt(x),
    'square': lambda x: x * x, 'recip': lambda x: 1 / x, 'sinc': sinc,
    'haversine': lambda x: mpmath.sin(x / 2) ** 2,
    'inversehaversine': lambda x: 2 * mpmath.asin(mpmath.sqrt(x)),
    'gudermannian': lambda x: 2 * mpmath.atan(mpmath.tanh(x / 2)),
    'inversegudermannian': lambda x: mpmath.asinh(mpmath.tan(x)),
    'erf': mpmath.erf, 'erfc': mpmath.erfc, 'fibonacci': fib, 'lucasl': luc,
}
COMPLEX = {
    'exp': mpmath.exp, 'log': mpmath.log, 'log1p': lambda z: mpmath.log(1 + z),
    'sqrt': mpmath.sqrt, 'invsqrt': lambda z: 1 / mpmath.sqrt(z), 'square': lambda z: z * z,
    'recip': lambda z: 1 / z, 'logtwo': lambda z: mpmath.log(z) / mpmath.log(2),
    'logten': lambda z: mpmath.log(z) / mpmath.log(10), 'sin': mpmath.sin, 'cos': mpmath.cos,
    'tan': mpmath.tan, 'sinh': mpmath.sinh, 'cosh': mpmath.cosh, 'tanh': mpmath.tanh,
    'asin': mpmath.asin, 'acos': mpmath.acos, 'atan': mpmath.atan, 'asinh': mpmath.asinh,
    'acosh': mpmath.acosh, 'atanh': mpmath.atanh, 'sinc': sinc, 'fibonacci': fib,
    'lucasl': luc,
}
COMPLEX_TO_REAL = {'abs': abs, 'abssquare': lambda z: z.real ** 2 + z.imag ** 2,
                   'arg': lambda z: mpmath.atan2(z.imag, z.real)}


def to_double(v):
    """Nearest double of an mpf, or None outside the finite doubles."""
    if not mpmath.isfinite(v):
        return None
    d = float(v)  # mpmath rounds to nearest
    return d if math.isfinite(d) else None


def reference(kind, name, x, y):
    """The reference at 200 bits and more: the working precision doubles
    until two precisions round alike (cancellation inside mpmath for parts
    of very different size needs more than 200 bits)."""
    ex = [math.frexp(v)[1] for v in (x, y) if v != 0 and math.isfinite(v)]
    prec = 200 + (min(2 * (max(ex) - min(ex)) + max(abs(e) for e in ex), 4800) if ex else 0)
    last = reference_at(kind, name, x, y, prec)
    while prec < 12800:
        prec *= 2
        now = reference_at(kind, name, x, y, prec)
        if now == last:
            return now
        last = now
    return last


def reference_at(kind, name, x, y, prec):
    with mp.workprec(prec):
        if kind == 'd':
            v = REAL[name](mpf(x))
            if isinstance(v, mpc):
                return None
            r = to_double(v)
            return None if r is None else (r, 0.0)
        z = mpc(x, y)
        if kind == 'cr':
            r = to_double(mpf(COMPLEX_TO_REAL[name](z)))
            return None if r is None else (r, 0.0)
        v = mpc(COMPLEX[name](z))
        re, im = to_double(v.real), to_double(v.imag)
        return None if re is None or im is None else (re, im)


# ---- arguments ----------------------------------------------------------------

def logu(rng, lo, hi, signed=True):
    """A double of magnitude 2^U(lo, hi) with a random sign."""
    v = math.ldexp(rng.uniform(1.0, 2.0), rng.randint(lo, hi - 1))
    return -v if signed and rng.random() < 0.5 else v


def uni(lo, hi):
    return lambda rng: rng.uniform(lo, hi)


def near(c, lo=-52, hi=-2, above=True, below=True):
    """c plus or minus a log-uniform offset."""
    def f(rng):
        d = math.ldexp(rng.uniform(1, 2), rng.randint(lo, hi))
        s = 1 if (above and (not below or rng.random() < 0.5)) else -1
        return c + s * d
    return f


def mag(lo, hi, signed=True):
    return lambda rng: logu(rng, lo, hi, signed)


# Real domains: a list of (region, sampler, bound in ulps). The general bound
# is the rule every region keeps, 2^-40 relative (4096 ulp); a region where a
# kernel takes a more accurate form asserts that form's few ulp.
RULE = 4096
MENDED = 8
R_WIDE = mag(-1074, 1024)
REAL_DOMAINS = {
    'exp': [('all', uni(-745, 709.7), RULE)],
    'log': [('all', mag(-1074, 1024, False), RULE), ('near1', near(1.0), RULE)],
    'logtwo': [('all', mag(-1074, 1024, False), RULE), ('above1', near(1.0, -52, -8, below=False), MENDED)],
    'logten': [('all', mag(-1074, 1024, False), RULE), ('near1', near(1.0), RULE)],
    'sin': [('moderate', uni(-10, 10), RULE), ('large', mag(-30, 70), RULE)],
    'cos': [('moderate', uni(-10, 10), RULE), ('large', mag(-30, 70), RULE)],
    'tan': [('moderate', uni(-10, 10), RULE), ('large', mag(-30, 70), RULE)],
    'asin': [('all', uni(-1, 1), RULE)],
    'acos': [('all', uni(-1, 1), RULE)],
    'atan': [('all', R_WIDE, RULE)],
    'sinh': [('all', uni(-710, 710), RULE), ('small', mag(-60, 0), RULE)],
    'cosh': [('all', uni(-710, 710), RULE)],
    'tanh': [('all', uni(-20, 20), RULE), ('small', mag(-60, 0), RULE)],
    'asinh': [('all', R_WIDE, RULE)],
    'acosh': [('all', mag(0, 1024, False), RULE), ('near1', near(1.0, -52, -2, below=False), RULE)],
    'atanh': [('all', uni(-1, 1), RULE), ('small', mag(-60, -1), RULE)],
    'sqrt': [('all', mag(-1074, 1024, False), RULE)],
    'invsqrt': [('all', mag(-1022, 1024, False), RULE)],
    'square': [('all', mag(-500, 511), RULE)],
    'recip': [('all', mag(-1020, 1020), RULE)],
    'sinc': [('all', uni(-100, 100), RULE)],
    'haversine': [('all', uni(-10, 10), RULE)],
    'inversehaversine': [('all', uni(0, 1), RULE), ('near1', near(1.0, -53, -21, above=False), MENDED)],
    'gudermannian': [('all', uni(-40, 40), RULE)],
    'inversegudermannian': [('all', uni(-1.5707963267948966, 1.5707963267948966), RULE),
                            ('nearpole', near(1.5707963267948966, -52, -13, above=False), MENDED)],
    'erf': [('all', uni(-6, 6), RULE)],
    'erfc': [('all', uni(-6, 26.6), RULE), ('subnormal', uni(26.65, 27.29), MENDED)],
    'fibonacci': [('all', uni(-30, 30), RULE), ('nearzero', mag(-1074, -10), MENDED)],
    'lucasl': [('all', uni(-30, 30), RULE)],
}


def box(r):
    return lambda rng: (rng.uniform(-r, r), rng.uniform(-r, r))


def wide(rng):
    return (logu(rng, -1074, 1024), logu(rng, -1074, 1024))


def around(cx, cy, lo=-52, hi=-4):
    """A point within a log-uniform distance of cx + i cy."""
    def f(rng):
        d = math.ldexp(rng.uniform(1, 2), rng.randint(lo, hi))
        t = rng.uniform(0, 2 * math.pi)
        return (cx + d * math.cos(t), cy + d * math.sin(t))
    return f


def oneof(*fs):
    return lambda rng: rng.choice(fs)(rng)


def near_axis_real(lo, hi):
    """x in (lo, hi), |y| tiny: just off the real axis."""
    return lambda rng: (rng.uniform(lo, hi), logu(rng, -1074, -30))


def near_axis_imag(lo, hi):
    return lambda rng: (logu(rng, -1074, -30), rng.uniform(lo, hi))


def unit_circle(rng):
    t = rng.uniform(-math.pi, math.pi)
    return (math.cos(t), math.sin(t))


def poles(rng):
    k = rng.randint(-5, 5)
    return around((k + 0.5) * math.pi, 0.0, -52, -8)(rng)


def cancelling(f, r, lo=-40, hi=-12):
    """A point in the box of half-width r where one part of f nearly cancels:
    a root of that part along x (at 100 bits), moved off it by a
    log-uniform distance 2^U(lo, hi)."""
    def sample(rng):
        while True:
            x0, y = rng.uniform(-r, r), rng.uniform(-r, r)
            part = (lambda v: v.real) if rng.random() < 0.5 else (lambda v: v.imag)
            try:
                with mp.workprec(100):
                    x = float(mpmath.findroot(lambda t: part(f(mpc(t, y))), mpf(x0)))
            except (ValueError, ZeroDivisionError):
                continue
            if abs(x) <= r:
                return (x + math.ldexp(rng.choice((-1, 1)) * rng.uniform(1, 2), rng.randint(lo, hi)), y)
    return sample


# Where one part of F or L cancels, that part alone takes the accurate form
# (a few ulp); the other keeps the plain formula's bits: a few tens of ulp on
# these rows, at most a few hundred anywhere (the switch's threshold keeps
# the plain formula within about 2^-44).
CANCEL = 64
C_MOD = box(4)
COMPLEX_DOMAINS = {
    'exp': [('moderate', box(20), RULE)],
    'log': [('moderate', C_MOD, RULE), ('wide', wide, RULE), ('unitcircle', unit_circle, MENDED),
            ('subnormal', lambda rng: (logu(rng, -1074, -1022), logu(rng, -1074, -1022)), MENDED)],
    'log1p': [('moderate', C_MOD, RULE), ('small', lambda rng: (logu(rng, -60, -3), logu(rng, -60, -3)), RULE),
              ('huge', lambda rng: (logu(rng, 500, 1024), logu(rng, -1074, 1024)), MENDED),
              ('nearminus1', around(-1.0, 0.0, -60, -7), MENDED),
              ('circle', lambda rng: (lambda p: (p[0] - 1.0, p[1]))(unit_circle(rng)), MENDED)],
    'sqrt': [('moderate', C_MOD, RULE), ('wide', wide, RULE),
             ('negaxis', lambda rng: (-logu(rng, -1000, 1000, False), logu(rng, -1074, -1030)), MENDED),
             ('subnormal', lambda rng: (logu(rng, -1074, -1022), logu(rng, -1074, -1022)), MENDED)],
    'invsqrt': [('moderate', C_MOD, RULE),
                ('negaxis', lambda rng: (-logu(rng, -1000, 1000, False), logu(rng, -1074, -1030)), MENDED)],
    'square': [('moderate', C_MOD, RULE), ('wide', lambda rng: (logu(rng, -500, 511), logu(rng, -500, 511)), RULE),
               ('hugepart', lambda rng: (logu(rng, 1023, 1024), logu(rng, -60, -20)), MENDED)],
    'recip': [('moderate', C_MOD, RULE), ('wide', lambda rng: (logu(rng, -1000, 1000), logu(rng, -1000, 1000)), RULE)],
    'abs': [('moderate', C_MOD, RULE), ('wide', wide, RULE)],
    'abssquare': [('moderate', C_MOD, RULE)],
    'arg': [('moderate', C_MOD, RULE), ('wide', wide, RULE)],
    'logtwo': [('moderate', C_MOD, RULE), ('unitcircle', unit_circle, MENDED)],
    'logten': [('moderate', C_MOD, RULE), ('unitcircle', unit_circle, MENDED)],
    'sin': [('moderate', box(10), RULE)],
    'cos': [('moderate', box(10), RULE)],
    'tan': [('moderate', box(10), RULE), ('poles', poles, MENDED),
            ('hugere', lambda rng: (logu(rng, 1023, 1024), rng.uniform(-30, 30)), MENDED)],
    'sinh': [('moderate', box(10), RULE)],
    'cosh': [('moderate', box(10), RULE)],
    'tanh': [('moderate', box(10), RULE), ('poles', lambda rng: (lambda p: (p[1], p[0]))(poles(rng)), MENDED)],
    'asin': [('moderate', C_MOD, RULE), ('wide', wide, RULE),
             ('branch', oneof(around(1.0, 0.0, -52, -9), around(-1.0, 0.0, -52, -9)), MENDED),
             ('realaxis', near_axis_real(-1, 1), MENDED)],
    'acos': [('moderate', C_MOD, RULE), ('wide', wide, RULE),
             ('branch', oneof(around(1.0, 0.0, -52, -18), around(-1.0, 0.0, -52, -9)), MENDED),
             ('realaxis', near_axis_real(-1, 1), MENDED)],
    'atan': [('moderate', C_MOD, RULE), ('wide', wide, RULE), ('realaxis', near_axis_real(-4, 4), MENDED)],
    'asinh': [('moderate', C_MOD, RULE), ('wide', wide, RULE),
              ('branch', oneof(around(0.0, 1.0, -52, -9), around(0.0, -1.0, -52, -9)), MENDED),
              ('imagaxis', near_axis_imag(-1, 1), MENDED)],
    'acosh': [('moderate', C_MOD, RULE), ('wide', wide, RULE),
             ('branch', oneof(around(1.0, 0.0, -52, -9), around(-1.0, 0.0, -52, -9)), MENDED),
              ('realaxis', near_axis_real(-1, 1), MENDED)],
    'atanh': [('moderate', C_MOD, RULE), ('wide', wide, RULE), ('imagaxis', near_axis_imag(-4, 4), MENDED)],
    'sinc': [('moderate', box(10), RULE)],
    'fibonacci': [('moderate', box(5), RULE), ('cancel', cancelling(fib, 5), CANCEL),
                  ('nearzero', lambda rng: (logu(rng, -1074, -10), logu(rng, -1074, -10)), MENDED)],
    'lucasl': [('moderate', box(5), RULE), ('cancel', cancelling(luc, 5), CANCEL)],
}

# The cases reported against the kernels, with the bound of their region.
REPRODUCERS = [
    ('c', 'tan', 1.5707963267948966, 0.0, MENDED), ('c', 'tan', 1.57079632679, 1e-9, MENDED),
    ('c', 'tanh', 0.0, 1.5707963267948966, MENDED), ('c', 'tan', 8.999e307, 1.0, MENDED),
    ('c', 'tanh', 1.0, 8.999e307, MENDED), ('c', 'log1p', 1e155, 0.0, MENDED),
    ('c', 'acosh', 1.0, 9.5086e-17, MENDED), ('c', 'acos', 0.9999999999999997, 6.26e-16, MENDED),
    ('c', 'asin', 0.9999999999999997, 6.26e-16, MENDED), ('c', 'asinh', 6.26e-16, 0.9999999999999997, MENDED),
    ('c', 'log', -2.22e-320, -7e-323, MENDED), ('c', 'log', -1.0, 5.01e-15, MENDED),
    ('c', 'sqrt', -1.0, 1e-300, MENDED), ('c', 'atan', 0.5, 1e-300, MENDED),
    ('c', 'square', 1.5861e308, -2.55e-14, MENDED),
    ('d', 'logtwo', 1.0000000000000009, 0.0, MENDED), ('d', 'logtwo', 1.0000001, 0.0, MENDED),
    ('d', 'inversehaversine', 0.9999999999999999, 0.0, MENDED),
    ('d', 'inversegudermannian', 1.5707963267948957, 0.0, MENDED),
    ('d', 'erfc', 26.6422491545052, 0.0, MENDED), ('d', 'erfc', 6.0, 0.0, RULE),
    ('d', 'fibonacci', -1.2199738345138096e-16, 0.0, MENDED),
]


def domains():
    for name, regs in REAL_DOMAINS.items():
        yield 'd', name, regs
    for name, regs in COMPLEX_DOMAINS.items():
        yield ('cr' if name in COMPLEX_TO_REAL else 'c'), name, regs


def draw(kind, sampler, rng):
    v = sampler(rng)
    return (v, 0.0) if kind == 'd' else v


def cases(count_per_region, seed):
    """(kind, name, region, bound, x, y) for every kernel and region."""
    out = []
    for kind, name, regs in domains():
        rng = random.Random(f'{seed}/{kind}/{name}')
        for region, sampler, bound in regs:
            for _ in range(count_per_region):
                x, y = draw(kind, sampler, rng)
                out.append((kind, name, region, bound, x, y))
    return out


def with_reference(case):
    kind, name, region, bound, x, y = case
    r = reference(kind, name, x, y)
    return None if r is None else case + r


def computed(cs, jobs):
    with Pool(jobs) as pool:
        return [c for c in pool.map(with_reference, cs, chunksize=64) if c is not None]


# ---- the kernels and the platform through ctypes -------------------------------

class Cplx(ctypes.Structure):
    _fields_ = [('re', ctypes.c_double), ('im', ctypes.c_double)]


NO_FLAG = {'log', 'log1p', 'arg'}


class Kernels:
    def __init__(self, path):
        self.lib = ctypes.CDLL(os.path.abspath(path))
        self.strides = (ctypes.c_int32 * 3)(1, 1, 1)

    def run(self, kind, name, args):
        """The kernel on every argument; None where the element fails."""
        prefix = 'machfunc_d_' if kind == 'd' else 'machfunc_c_'
        f = getattr(self.lib, prefix + name)
        width_in = 1 if kind == 'd' else 2
        width_out = 2 if kind == 'c' else 1
        res = [None] * len(args)
        start = 0
        while start < len(args):
            n = len(args) - start
            a = (ctypes.c_double * (n * width_in))()
            for i, (x, y) in enumerate(args[start:]):
                a[i * width_in] = x
                if width_in == 2:
                    a[i * 2 + 1] = y
            o = (ctypes.c_double * (n * width_out))()
            if kind != 'd' and name in NO_FLAG:
                rc = f(o, a, ctypes.c_int32(n), self.strides)
            else:
                rc = f(o, a, ctypes.c_int32(n), self.strides, ctypes.c_uint(0))
            done = n if rc == 0 else rc - 1
            for i in range(done):
                res[start + i] = (o[i * width_out], o[i * width_out + 1] if width_out == 2 else 0.0)
            start += done + (0 if rc == 0 else 1)
        return res


class Platform:
    REAL = {'exp': 'exp', 'log': 'log', 'logtwo': 'log2', 'logten': 'log10', 'sin': 'sin',
            'cos': 'cos', 'tan': 'tan', 'asin': 'asin', 'acos': 'acos', 'atan': 'atan',
            'sinh': 'sinh', 'cosh': 'cosh', 'tanh': 'tanh', 'asinh': 'asinh', 'acosh': 'acosh',
            'atanh': 'atanh', 'sqrt': 'sqrt', 'erf': 'erf', 'erfc': 'erfc'}
    COMPLEX = {'exp': 'cexp', 'log': 'clog', 'sqrt': 'csqrt', 'sin': 'csin', 'cos': 'ccos',
               'tan': 'ctan', 'sinh': 'csinh', 'cosh': 'ccosh', 'tanh': 'ctanh', 'asin': 'casin',
               'acos': 'cacos', 'atan': 'catan', 'asinh': 'casinh', 'acosh': 'cacosh',
               'atanh': 'catanh', 'logten': 'clog10'}
    C_REAL = {'abs': 'cabs', 'arg': 'carg'}

    def __init__(self):
        self.m = ctypes.CDLL('libm.so.6')

    def function(self, kind, name):
        m = self.m
        if kind == 'd':
            if name in self.REAL:
                f = getattr(m, self.REAL[name])
                f.restype, f.argtypes = ctypes.c_double, [ctypes.c_double]
                return lambda x, y: (f(x), 0.0)
            if name == 'invsqrt':
                s = self.function('d', 'sqrt')
                return lambda x, y: (1.0 / s(x, 0)[0], 0.0)
            if name == 'haversine':
                s = getattr(m, 'sin')
                s.restype, s.argtypes = ctypes.c_double, [ctypes.c_double]
                return lambda x, y: (s(x / 2) * s(x / 2), 0.0)
            if name == 'square':
                return lambda x, y: (x * x, 0.0)
            if name == 'recip':
                return lambda x, y: (1.0 / x, 0.0)
            return None
        if kind == 'cr' and name in self.C_REAL:
            f = getattr(m, self.C_REAL[name])
            f.restype, f.argtypes = ctypes.c_double, [Cplx]
            return lambda x, y: (f(Cplx(x, y)), 0.0)
        if kind == 'c' and name in self.COMPLEX:
            f = getattr(m, self.COMPLEX[name])
            f.restype, f.argtypes = Cplx, [Cplx]

            def call(x, y):
                r = f(Cplx(x, y))
                return (r.re, r.im)
            return call
        return None


# ---- errors -------------------------------------------------------------------

def ulp(v):
    v = abs(v)
    if v < sys.float_info.min:
        return 2.0 ** -1074
    return math.ldexp(1.0, math.frexp(v)[1] - 53)


def err1(got, ref):
    if not math.isfinite(got):
        return math.inf
    return abs(got - ref) / ulp(ref)


def errors(kind, got, ref):
    """(normwise, part-wise) error in ulps; part-wise skips tiny parts."""
    if got is None:
        return (math.inf, math.inf)
    if kind != 'c':
        e = err1(got[0], ref[0])
        return (e, e)
    if not (math.isfinite(got[0]) and math.isfinite(got[1])):
        return (math.inf, math.inf)
    big = max(abs(ref[0]), abs(ref[1]))
    u = ulp(big)
    norm = math.hypot(got[0] - ref[0], got[1] - ref[1]) / u
    part = 0.0
    for g, r, o in ((got[0], ref[0], ref[1]), (got[1], ref[1], ref[0])):
        if abs(r) >= TINY_PART * abs(o):
            part = max(part, err1(g, r))
    return (norm, part)


# ---- commands -----------------------------------------------------------------

def hexf(v):
    return float(v).hex()


def cmd_refs(args):
    cs = [(k, n, 'reported', b, x, y) for k, n, x, y, b in
          [(k if not (k == 'c' and n in COMPLEX_TO_REAL) else 'cr', n, x, y, b)
           for k, n, x, y, b in REPRODUCERS]]
    cs += cases(args.per_region, args.seed)
    kinds = set(args.kinds.split(','))
    rows = computed([c for c in cs if c[0] in kinds], args.jobs)
    with open(args.out, 'w') as f:
        f.write('# Written by tools/accuracy_refs.py refs (200-bit mpmath references rounded to\n')
        f.write('# the nearest double). kind: d real, c complex, cr complex to real. bound: ulps.\n')
        f.write('# kind\tkernel\tregion\tbound\tx\ty\tref_re\tref_im\n')
        for kind, name, region, bound, x, y, rr, ri in rows:
            f.write(f'{kind}\t{name}\t{region}\t{bound}\t{hexf(x)}\t{hexf(y)}\t{hexf(rr)}\t{hexf(ri)}\n')
    print(f'{len(rows)} references written to {args.out}')


def fmt(e):
    if e == math.inf:
        return 'non-finite'
    if e < 10:
        return f'{e:.2f}'
    return f'{e:.3g}'


def cmd_table(args):
    kern = Kernels(args.lib)
    plat = Platform()
    per = args.count
    cs = []
    for kind, name, regs in domains():
        rng = random.Random(f'{args.seed}/table/{kind}/{name}')
        n = per // len(regs)
        for region, sampler, bound in regs:
            for _ in range(n):
                x, y = draw(kind, sampler, rng)
                cs.append((kind, name, region, bound, x, y))
    rows = computed(cs, args.jobs)
    by = {}
    for r in rows:
        by.setdefault((r[0], r[1]), []).append(r)
    lines = []
    for kind, name, regs in domains():
        rs = by.get((kind, name), [])
        got = kern.run(kind, name, [(r[4], r[5]) for r in rs])
        pf = plat.function(kind, name)
        worst = {'ours': (0.0, None, None), 'ourspart': (0.0, None, None),
                 'plat': (0.0, None, None), 'platpart': (0.0, None, None)}
        for r, g in zip(rs, got):
            ref = (r[6], r[7])
            n, p = errors(kind, g, ref)
            if n >= worst['ours'][0]:
                worst['ours'] = (n, r[2], (r[4], r[5]))
            if p >= worst['ourspart'][0]:
                worst['ourspart'] = (p, r[2], (r[4], r[5]))
            if pf is not None:
                pn, pp = errors(kind, pf(r[4], r[5]), ref)
                if pn >= worst['plat'][0]:
                    worst['plat'] = (pn, r[2], (r[4], r[5]))
                if pp >= worst['platpart'][0]:
                    worst['platpart'] = (pp, r[2], (r[4], r[5]))
        lines.append((kind, name, len(rs), worst, pf is not None))
    write_table(args, lines)


def where(w, kind):
    e, region, arg = w
    if arg is None:
        return '—'
    a = f'{arg[0]:.17g}' if kind == 'd' else f'{arg[0]:.17g}, {arg[1]:.17g}'
    return f'{fmt(e)} ({region}; {a})'


def write_table(args, lines):
    with open(args.out, 'w') as f:
        f.write('# Accuracy of the unary kernels\n\n')
        f.write('Worst error measured on about {} seeded arguments per kernel (flag word 0), against\n'
                '200-bit references, for this runtime and for the platform library on the same\n'
                'arguments: glibc\'s libm for real kernels, glibc\'s C99 complex functions (which\n'
                '`std::complex` calls) for complex ones; "—" where the platform has no such function.\n'
                'Errors are ulps of the reference. For complex results the first figure is\n'
                'normwise (ulps of the larger part) and the second part-wise (each part in its own\n'
                'ulps; parts below 2^-30 of the other are left out). The arguments of each kernel\n'
                'are spread over its regions (see `tools/accuracy_refs.py`); the worst case is\n'
                'shown with its region and argument; "args" counts the arguments whose true value\n'
                'is a finite double. The aim for every kernel is 2^-40 relative, about 4096 ulp.\n\n'.format(args.count))
        over = [('machfunc_d_' if k == 'd' else 'machfunc_c_') + n for k, n, _, w, _ in lines
                if max(w['ours'][0], w['ourspart'][0]) > RULE]
        if over:
            f.write('Beyond it on these arguments: ' + ', '.join(f'`{o}`' for o in over) + '.\n\n')
        f.write('Regenerate (needs Debian\'s `python3-mpmath`, a few minutes):\n\n'
                '    /usr/bin/python3 tools/accuracy_refs.py table --lib build/release/libtalvexrtl.so\n\n')
        f.write('| kernel | args | this runtime, normwise | this runtime, part-wise | platform, normwise | platform, part-wise |\n')
        f.write('| --- | --- | --- | --- | --- | --- |\n')
        for kind, name, n, w, has in lines:
            label = ('machfunc_d_' if kind == 'd' else 'machfunc_c_') + name
            pl = where(w['plat'], kind) if has else '—'
            pp = where(w['platpart'], kind) if has else '—'
            if kind == 'c':
                f.write(f'| `{label}` | {n} | {where(w["ours"], kind)} | {where(w["ourspart"], kind)} | {pl} | {pp} |\n')
            else:
                f.write(f'| `{label}` | {n} | {where(w["ours"], kind)} | (same) | {pl} | (same) |\n')
    print(f'table written to {args.out}')


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest='cmd', required=True)
    r = sub.add_parser('refs')
    r.add_argument('--out', default='tests/machfunc/data/accuracy_refs.tsv')
    r.add_argument('--per-region', type=int, default=24)
    r.add_argument('--seed', default='13')
    r.add_argument('--jobs', type=int, default=6)
    r.add_argument('--kinds', default='d,c,cr', help='d real, c complex, cr complex to real')
    t = sub.add_parser('table')
    t.add_argument('--lib', required=True)
    t.add_argument('--out', default='docs/accuracy.md')
    t.add_argument('--count', type=int, default=20000)
    t.add_argument('--seed', default='13')
    t.add_argument('--jobs', type=int, default=6)
    a = ap.parse_args()
    cmd_refs(a) if a.cmd == 'refs' else cmd_table(a)


if __name__ == '__main__':
    main()
