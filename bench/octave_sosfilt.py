#!/usr/bin/python3
"""The octave bank at 24 bands per octave done with scipy.signal.sosfilt: the
same sections (read from src/signal/filtertable.cpp), the same halvings,
the same 512-frame blocks with their states carried over, timed per block.
Compare with bench_octave's BM_OctaveBank24 (same machine, one run).

Run with Debian's Python (python3-scipy):  /usr/bin/python3 bench/octave_sosfilt.py
Also times the kindest case for scipy: each band's whole signal (10 s of
audio) in one call, which a live analyser cannot do.
"""

import os
import re
import sys
import time

import numpy as np
import scipy.signal

FS = 48000
BLOCK = 512
NOCTAVE = 9
BPO = 24


def table_rows(text, name):
    body = re.search(r"constexpr Section " + name + r"\[\] = \{(.*?)\n\};", text, re.S)
    if not body:
        sys.exit(f"{name} not found in the table")
    rows = re.findall(r"\{([^{}]*)\}", body.group(1))
    return np.array([[float(v) for v in r.split(",")] for r in rows])


def load():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(root, "src", "signal", "filtertable.cpp")) as f:
        text = f.read()
    sections = table_rows(text, f"kSections{BPO}")
    halving = table_rows(text, "kOctaveDec")
    per_band = len(sections) // (NOCTAVE * BPO)
    bands = [sections[i * per_band:(i + 1) * per_band] for i in range(NOCTAVE * BPO)]
    return bands, halving


class Bank:
    def __init__(self, bands, halving):
        self.bands = bands
        self.halving = halving
        self.zb = [np.zeros((len(s), 2)) for s in bands]
        self.zh = [np.zeros((len(halving), 2)) for _ in range(NOCTAVE - 1)]

    def block(self, x):
        out = [None] * len(self.bands)
        work = x
        for j in range(NOCTAVE):
            first = (NOCTAVE - 1 - j) * BPO
            for b in range(first, first + BPO):
                out[b], self.zb[b] = scipy.signal.sosfilt(self.bands[b], work, zi=self.zb[b])
            if j + 1 < NOCTAVE:
                work, self.zh[j] = scipy.signal.sosfilt(self.halving, work, zi=self.zh[j])
                work = work[::2]
        return out


def per_block(bands, halving, seconds=3.0):
    rng = np.random.default_rng(1)
    blocks = [0.5 * rng.uniform(-1, 1, BLOCK) for _ in range(64)]
    bank = Bank(bands, halving)
    for x in blocks:
        bank.block(x)
    n = 0
    start = time.process_time()
    while time.process_time() - start < seconds:
        bank.block(blocks[n % len(blocks)])
        n += 1
    return (time.process_time() - start) / n


def whole_signal(bands, halving, seconds=10.0):
    x = 0.5 * np.random.default_rng(2).uniform(-1, 1, int(seconds * FS))
    start = time.process_time()
    work = x
    for j in range(NOCTAVE):
        first = (NOCTAVE - 1 - j) * BPO
        for b in range(first, first + BPO):
            scipy.signal.sosfilt(bands[b], work)
        if j + 1 < NOCTAVE:
            work = scipy.signal.sosfilt(halving, work)[::2]
    return (time.process_time() - start) * BLOCK / (seconds * FS)


def main():
    bands, halving = load()
    t = per_block(bands, halving)
    print(f"scipy {scipy.__version__} sosfilt, {BPO} bands per octave, {len(bands[0])} sections per band:")
    print(f"  per 512-frame block, states carried: {t * 1e6:8.1f} us CPU  (x_realtime {BLOCK / FS / t:7.1f})")
    w = whole_signal(bands, halving)
    print(f"  whole 10 s signal per call, per block: {w * 1e6:8.1f} us CPU  (x_realtime {BLOCK / FS / w:7.1f})")


if __name__ == "__main__":
    main()
