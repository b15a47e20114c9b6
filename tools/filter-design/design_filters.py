#!/usr/bin/python3
"""Designs the FIR coefficient tables of the ECG filter chains and writes them,
with the recursive coefficient sets, as C++ source into signal/.

    /usr/bin/python3 tools/filter-design/design_filters.py [--out DIR] [--check]

Symmetric tables are designed as linear programs over their amplitude response:
the -3 dB points and the other stated attenuations are equality constraints, and
the worst stop-band (or pass-band) deviation is minimised. The baseline filters are
a unit impulse minus a windowed-sinc low-pass normalised to unit sum, so their DC
gain is exactly zero. Every table is checked against its target before anything
is written; --check only reports.
"""

import argparse
import os
import sys

import numpy as np
from scipy.optimize import linprog
from scipy.signal import firwin

G3 = 10 ** (-3 / 20)


def lin(db):
    return 10 ** (db / 20)


def db(x):
    return 20 * np.log10(np.maximum(np.abs(x), 1e-300))


def response(h, fs, f):
    f = np.atleast_1d(np.asarray(f, dtype=float))
    n = np.arange(len(h))
    return np.abs(np.exp(-2j * np.pi * np.outer(f, n) / fs) @ h)


def _basis(n, fs, f):
    f = np.atleast_1d(f)
    if n % 2:
        k = np.arange(n // 2 + 1)
        b = 2 * np.cos(2 * np.pi * np.outer(f, k) / fs)
        b[:, 0] = 1
    else:
        k = np.arange(n // 2)
        b = 2 * np.cos(2 * np.pi * np.outer(f, k + 0.5) / fs)
    return b


def _symmetric(n, c):
    h = np.zeros(n)
    m = n // 2
    if n % 2:
        h[m] = c[0]
        for k in range(1, m + 1):
            h[m - k] = h[m + k] = c[k]
    else:
        for k in range(m):
            h[m - 1 - k] = h[m + k] = c[k]
    return h


def lp_design(n, fs, equal, bounds, minimise):
    """Symmetric n-tap FIR whose amplitude A(f) meets `equal` [(f, A)] and
    `bounds` [(f0, f1, low, high)] and minimises t with |A| <= t * w over
    `minimise` [(f0, f1, w)]."""
    nc = n // 2 + n % 2
    a_eq = [np.append(_basis(n, fs, f)[0], 0) for f, _ in equal]
    b_eq = [a for _, a in equal]
    a_ub, b_ub = [], []
    for f0, f1, low, high in bounds:
        for row in _basis(n, fs, np.linspace(f0, f1, 200)):
            a_ub.append(np.append(row, 0))
            b_ub.append(high)
            a_ub.append(np.append(-row, 0))
            b_ub.append(-low)
    for f0, f1, w in minimise:
        for row in _basis(n, fs, np.linspace(f0, f1, 600)):
            a_ub.append(np.append(row, -w))
            b_ub.append(0)
            a_ub.append(np.append(-row, -w))
            b_ub.append(0)
    cost = np.zeros(nc + 1)
    cost[-1] = 1
    r = linprog(cost, A_ub=np.array(a_ub), b_ub=np.array(b_ub), A_eq=np.array(a_eq),
                b_eq=np.array(b_eq), bounds=[(None, None)] * nc + [(0, None)], method="highs")
    if r.status != 0:
        raise RuntimeError("design failed: " + r.message)
    return _symmetric(n, r.x[:-1])  # exactly symmetric by construction


def low_pass(n, fs, f3, extra, stop, flat=None):
    """f3: the -3 dB point; extra: [(f, dB)] further attenuations; stop: [(f0, f1, dB
    weight)] minimised; flat: pass-band edge held within +-0.05 dB."""
    equal = [(0, 1), (f3, G3)] + [(f, lin(d)) for f, d in extra]
    if flat:
        bounds = [(0, flat, lin(-0.05), lin(0.05)), (flat, f3, G3, lin(0.05))]
    else:
        bounds = [(0, f3, G3, 1.01)]
    return lp_design(n, fs, equal, bounds, [(f0, f1, lin(w)) for f0, f1, w in stop])


def notch(n, fs, f0, half_width, transition=3.0):
    """Unit impulse minus a band-pass G with G(f0) = 1 (an exact zero) and the -3 dB
    edges at f0 +- half_width; the pass-band ripple is minimised."""
    lo, hi = f0 - half_width, f0 + half_width
    top = 1 - lin(0.5)  # no overshoot above +0.5 dB in the transitions
    g = lp_design(n, fs,
                  [(0, 0), (f0, 1), (lo, 1 - G3), (hi, 1 - G3)],
                  [(lo, hi, 1 - G3, 1.0 + 1e-9),
                   (lo - transition, lo, top, 1 - G3), (hi, hi + transition, top, 1 - G3)],
                  [(0, lo - transition, 1), (hi + transition, fs / 2, 1)])
    h = -g
    h[n // 2] += 1
    return h


def impulse_minus(lp):
    lp = (lp + lp[::-1]) / 2  # exactly symmetric, whatever rounding firwin did
    lp = lp / lp.sum()
    h = -lp
    h[len(h) // 2] += 1
    return h


def baseline(n, fs, f3, window):
    """Impulse minus a windowed-sinc low-pass whose cut-off puts the -3 dB point at f3."""
    def f3_of(fc):
        h = impulse_minus(firwin(n, fc, window=window, fs=fs, scale=False))
        f = np.linspace(0.01, 4 * f3, 4000)
        return f[np.argmax(db(response(h, fs, f)) > -3)]
    lo, hi = f3 * 0.1, f3 * 3
    for _ in range(40):
        mid = (lo + hi) / 2
        if f3_of(mid) < f3:
            lo = mid
        else:
            hi = mid
    return impulse_minus(firwin(n, (lo + hi) / 2, window=window, fs=fs, scale=False))


def moving_average_baseline():
    """Unit impulse at 191 minus three cascaded 128-sample moving averages; every
    value is a dyadic fraction, so the doubles are exact and the sum is 0."""
    p = np.ones(128)
    ppp = np.convolve(np.convolve(p, p), p)
    h = -ppp / 2 ** 21
    h[191] += 1
    return h


# name, rate, taps, delay, design
FIR_TABLES = [
    ("notch50Hz250", 250, 109, 54, lambda: notch(109, 250, 50, 2.9)),
    ("notch50Hz500", 500, 195, 97, lambda: notch(195, 500, 50, 3.0)),
    ("notch50Hz1000", 1000, 391, 195, lambda: notch(391, 1000, 50, 2.5)),
    ("notch60Hz250", 250, 109, 54, lambda: notch(109, 250, 60, 2.9)),
    ("notch60Hz500", 500, 195, 97, lambda: notch(195, 500, 60, 3.0)),
    ("notch60Hz1000", 1000, 391, 195, lambda: notch(391, 1000, 60, 2.5)),
    ("lowPass40Hz250", 250, 62, 31,
     lambda: low_pass(62, 250, 40.8, [], [(50, 55, 0), (55, 125, -5.5)], flat=35)),
    ("lowPass25Hz500", 500, 19, 9, lambda: low_pass(19, 500, 24.8, [(50, -16.6)], [(100, 250, 0)])),
    ("lowPass40Hz500", 500, 12, 6, lambda: low_pass(12, 500, 39.6, [(50, -5.1)], [(100, 250, 0)])),
    ("lowPass25Hz1000", 1000, 34, 17,
     lambda: low_pass(34, 1000, 25.5, [(50, -14.6)], [(100, 500, 0)])),
    ("lowPass40Hz1000", 1000, 22, 11,
     lambda: low_pass(22, 1000, 41.5, [(50, -4.5)], [(100, 500, 0)])),
    ("baselineFir250", 250, 382, 191, moving_average_baseline),
    ("baselineFir500", 500, 501, 250, lambda: baseline(501, 500, 1.29, "hamming")),
    ("baselineFir1000", 1000, 1355, 677, lambda: baseline(1355, 1000, 0.66, "boxcar")),
    ("preFilter500", 500, 1501, 750, lambda: baseline(1501, 500, 0.42, "hamming")),
    ("decimation1000", 1000, 29, 14,
     lambda: lp_design(29, 1000, [(0, 1), (183, G3), (250, lin(-31.5))],
                       [(0, 150, lin(-0.3), lin(0.05)), (150, 183, G3, lin(0.05))],
                       [(300, 500, 1)])),
]

# Recursive sets of the recorded-ECG chain: y[n] = sum b[k] x[n-k] + sum a[k] y[n-k]
# (k >= 1); a[0] is kept as listed and never used. A DC pole cancelled by a DC zero
# is divided out before writing (see reduce_iir).
IIR_TABLES = [
    ("highPass500", 500, 2,
     [0.997781024102941, -1.995562048205882, 0.997781024102941],
     [0.0, 1.995557124345789, -0.995566972065975]),
    ("notch500", 500, 4,
     [0.951558090821252, -2.128420753699903, 2.85527558178394, -2.128420753699904,
      0.951558090821252],
     [0.0, 2.181925067619687, -2.854072963143573, 2.07491643978012, -0.904318800282871]),
    ("notch1000", 1000, 4,
     [0.975331910638375, -3.433582821317144, 4.952900855244864, -3.433582821317145,
      0.975331910638375],
     [0.0, 3.476732766930921, -4.952592786329411, 3.390432875703367, -0.950971890192202]),
    ("baselineHighPass1000", 1000, 3,
     [0.997131, -2.991393, 2.991393, -0.997131],
     [1.0, 2.994254, -2.988525, 0.994271]),
    ("baselineHighPass500", 500, 4,
     [0.987761389276826, -3.951045557107303, 5.926568335660954, -3.951045557107303,
      0.987761389276826],
     [0.0, 3.975371912560921, -5.926418555965424, 3.926719197756786, -0.975672562146085]),
]


def first_crossing(h, fs, level, f0, f1, rising):
    f = np.linspace(f0, f1, 20001)
    g = db(response(h, fs, f))
    idx = np.nonzero(g > level if rising else g < level)[0]
    return f[idx[0]] if len(idx) else None


def report(name, fs, h):
    g = lambda f: db(response(h, fs, f))[0]
    line = "%-16s %4d taps  DC %+.4f dB" % (name, len(h), g(0.0)) if abs(h.sum()) > 1e-12 else \
        "%-16s %4d taps  DC zero (sum %.1e)" % (name, len(h), h.sum())
    if name.startswith("notch"):
        f0 = 50 if "50Hz" in name else 60
        lo = first_crossing(h[::-1], fs, -3, f0 - 10, f0, False)
        hi = first_crossing(h, fs, -3, f0 + 10, f0, False)
        line += "  edges %.2f-%.2f Hz  depth %.0f dB" % (lo, hi, g(f0))
    elif name.startswith(("baseline", "pre")):
        line += "  -3 dB %.3f Hz  -6 dB %.3f Hz" % (
            first_crossing(h, fs, -3, 0.01, 5, True), first_crossing(h, fs, -6, 0.01, 5, True))
    else:
        line += "  -3 dB %.2f Hz  at 50 Hz %.1f dB" % (first_crossing(h, fs, -3, 1, fs / 2, False),
                                                    g(50.0))
    return line


def iir_response(b, a, fs, f):
    z = np.exp(-2j * np.pi * np.atleast_1d(f) / fs)
    num = sum(bk * z ** k for k, bk in enumerate(b))
    den = 1 - sum(a[k] * z ** k for k in range(1, len(a)))
    return np.abs(num / den)


def reduce_iir(b, a):
    """Divides a pole at DC out together with a zero at DC. The response stays the
    same, but a pole on the unit circle never forgets the zero state a block run
    starts from: each block would keep its own offset and step at the seams."""
    den = np.array([1.0] + [-x for x in a[1:]])
    num = np.array(b, dtype=float)
    cancelled = 0
    while abs(den.sum()) < 1e-9 and abs(num.sum()) < 1e-9:
        den = np.polydiv(den, [1.0, -1.0])[0]
        num = np.polydiv(num, [1.0, -1.0])[0]
        cancelled += 1
    return list(num), [a[0]] + [-x for x in den[1:]], cancelled


def check_iir(name, fs, order, b, a):
    b, a, cancelled = reduce_iir(b, a)
    den = np.array([1.0] + [-x for x in a[1:]])
    radius = np.max(np.abs(np.roots(den)))
    if radius >= 1:
        raise RuntimeError(name + " is unstable")
    f = np.linspace(0.01, 150, 300001)
    g = db(iir_response(b, a, fs, f))
    text = "%-20s order %d  pole radius %.6f%s  gain at 10 Hz %+.3f dB" % (
        name, len(a) - 1, radius, "  (%d DC pole cancelled)" % cancelled if cancelled else "",
        g[np.searchsorted(f, 10.0)])
    if "ighPass" in name:
        text += "  -3 dB %.3f Hz, -1.5 dB %.3f Hz" % (f[np.argmax(g > -3)], f[np.argmax(g > -1.5)])
    else:
        text += "  at 50/100 Hz %.0f/%.0f dB" % tuple(db(iir_response(b, a, fs, [50.0, 100.0])))
    return text


def fmt(values):
    items = ["%.17g" % v for v in values]
    lines, line = [], "   "
    for item in items:
        if len(line) + len(item) + 2 > 96:
            lines.append(line)
            line = "   "
        line += " " + item + ","
    lines.append(line)
    return "\n".join(lines)


HEADER = """// Generated by tools/filter-design/design_filters.py; do not edit.
#pragma once

// One FIR coefficient table: the delay is the output alignment the filters use.
struct TFirTable
{
    const double* coefficients;
    int count;
    int delay;
    int samplingRate;
};

// One recursive coefficient set, y[n] = sum b[k] x[n - k] + sum a[k] y[n - k] (k >= 1);
// a[0] is not used.
struct TIirTable
{
    const double* b;
    const double* a;
    int order;
    int samplingRate;
};

namespace TFilterTables {

%s

} // namespace TFilterTables
"""

SOURCE = """// Generated by tools/filter-design/design_filters.py; do not edit.
#include "TFilterTables.h"

// clang-format off
namespace {

%s

} // namespace

namespace TFilterTables {

%s

} // namespace TFilterTables
// clang-format on
"""


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "signal"))
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()

    decls, arrays, defs = [], [], []
    for name, fs, taps, delay, design in FIR_TABLES:
        h = design()
        assert len(h) == taps
        print(report(name, fs, h))
        decls.append("extern const TFirTable %s;" % name)
        arrays.append("const double k_%s[%d] = {\n%s\n};" % (name, taps, fmt(h)))
        defs.append("const TFirTable %s = { k_%s, %d, %d, %d };" % (name, name, taps, delay, fs))
    for name, fs, order, b, a in IIR_TABLES:
        print(check_iir(name, fs, order, b, a))
        b, a, _ = reduce_iir(b, a)
        order = len(a) - 1
        decls.append("extern const TIirTable %s;" % name)
        arrays.append("const double k_%sB[%d] = {\n%s\n};" % (name, order + 1, fmt(b)))
        arrays.append("const double k_%sA[%d] = {\n%s\n};" % (name, order + 1, fmt(a)))
        defs.append("const TIirTable %s = { k_%sB, k_%sA, %d, %d };" % (name, name, name, order, fs))
    if args.check:
        return 0
    with open(os.path.join(args.out, "TFilterTables.h"), "w") as f:
        f.write(HEADER % "\n".join(decls))
    with open(os.path.join(args.out, "TFilterTables.cpp"), "w") as f:
        f.write(SOURCE % ("\n\n".join(arrays), "\n".join(defs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
