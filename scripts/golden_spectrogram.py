#!/usr/bin/python3
"""Expected spectrogram columns for the golden test, computed without our code.

For each set-up: frames of N samples every N/4 of the golden signal, a
symmetric Hann window (scipy), numpy's real FFT, |X|^2 / N^2, the level
10 log10(p + 1e-30) plus the weighting of IEC 61672-1 from its analytic
expressions, normalised to the colour range, then interpolated linearly
onto rows evenly spaced on the frequency scale.

Writes tests/data/spectrogram_golden_<name>.txt: '#' comments, a 'setup'
line of key=value pairs, then 'column row value' lines (every `every`-th
column, every row). Run with /usr/bin/python3 (numpy, scipy).
"""
import os
import sys

import numpy as np
from scipy.signal import windows

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from golden_signal import FS, golden_signal  # noqa: E402

# IEC 61672-1, clause E.2 and E.3: the poles from their defining frequencies.
_fr, _fL, _fH, _D, _fA = 1000.0, 10 ** 1.5, 10 ** 3.9, np.sqrt(0.5), 10 ** 2.45
_b = (1 / (1 - _D)) * (_fr ** 2 + _fL ** 2 * _fH ** 2 / _fr ** 2 - _D * (_fL ** 2 + _fH ** 2))
_c = _fL ** 2 * _fH ** 2
F1 = np.sqrt((-_b - np.sqrt(_b * _b - 4 * _c)) / 2)
F4 = np.sqrt((-_b + np.sqrt(_b * _b - 4 * _c)) / 2)
F2 = (3 - np.sqrt(5)) / 2 * _fA
F3 = (3 + np.sqrt(5)) / 2 * _fA


def a_weighting_db(f):
    def a(f):
        f2 = f * f
        return 20 * np.log10(F4 ** 2 * f2 * f2 /
                             ((f2 + F1 ** 2) * np.sqrt(f2 + F2 ** 2) * np.sqrt(f2 + F3 ** 2) * (f2 + F4 ** 2)))
    with np.errstate(divide="ignore"):
        return a(np.asarray(f, dtype=float)) - a(1000.0)


SCALES = {
    0: (lambda f: f, lambda v: v),                                                  # Linear
    1: (np.log10, lambda v: 10.0 ** v),                                             # Logarithmic
    2: (lambda f: 2595.0 * np.log10(1 + f / 700.0), lambda v: 700.0 * (10.0 ** (v / 2595.0) - 1)),  # Mel
}

SETUPS = [
    # name, FFT size, scale index, weighting, fmin, fmax, level min, level max, rows, seconds, every
    ("mel", 4096, 2, 0, 20, 24000, -140, 0, 24, 1.0, 3),
    # A-weighted, bounds given in reverse order: both are ordered.
    ("aweighted", 1024, 1, 1, 10000, 100, -20, -100, 16, 0.25, 4),
]


def columns(x, n, weighting, fmin, fmax, lmin, lmax, scale, rows):
    hop = n // 4
    count = (len(x) - n) // hop + 1
    w = windows.hann(n, sym=True)
    freq = np.arange(n // 2 + 1) * FS / n
    wdb = a_weighting_db(freq) if weighting == 1 else np.zeros_like(freq)
    lo, hi = min(lmin, lmax), max(lmin, lmax)
    span = hi - lo if hi > lo else 1.0
    fwd, inv = SCALES[scale]
    a, b = fwd(min(fmin, fmax)), fwd(max(fmin, fmax))
    v = a + (b - a) * np.arange(rows) / (rows - 1)
    v[0], v[-1] = a, b
    targets = inv(v)
    out = np.empty((rows, count))
    for i in range(count):
        p = np.abs(np.fft.rfft(w * x[i * hop:i * hop + n])) ** 2 / (n * n)
        with np.errstate(invalid="ignore"):
            level = (10 * np.log10(p + 1e-30) + wdb - lo) / span
        level[~np.isfinite(level)] = 0.0
        out[:, i] = np.interp(targets, freq, level)
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, n, scale, weighting, fmin, fmax, lmin, lmax, rows, seconds, every in SETUPS:
        total = int(seconds * FS)
        out = columns(golden_signal(total), n, weighting, fmin, fmax, lmin, lmax, scale, rows)
        path = os.path.join(here, "..", "tests", "data", f"spectrogram_golden_{name}.txt")
        with open(path, "w") as f:
            f.write("# Spectrogram columns of the golden signal (scripts/golden_signal.py), from\n")
            f.write("# scripts/golden_spectrogram.py: levels normalised to the colour range, on the rows.\n")
            f.write(f"setup fft={n} scale={scale} weighting={weighting} fmin={fmin} fmax={fmax} "
                    f"lmin={lmin} lmax={lmax} rows={rows} frames={total} columns={out.shape[1]} every={every}\n")
            for c in range(0, out.shape[1], every):
                for r in range(rows):
                    f.write(f"{c} {r} {out[r, c]!r}\n")


if __name__ == "__main__":
    main()
