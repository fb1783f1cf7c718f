#!/usr/bin/python3
"""Expected long-time levels for the golden test, computed without our code.

The squared golden signal goes through Ndec stages of an 11-tap Gaussian
(scipy's window, sigma 2, scaled to unit sum) each keeping every second
sample, then a 41-tap Gaussian (sigma 8), from rest (scipy's lfilter); one
value per 2^Ndec frames, 10 log10(max(m, 1e-150)) dB. For one set-up also
the envelope: per bucket of ceil(length / 2048) values, aligned to absolute
indices, the lowest and highest value.

Writes tests/data/longlevels_golden.txt: '#' comments, then per set-up a
'setup' line of key=value pairs, 'level index value' lines (every
`every`-th value) and 'bucket number lowest highest' lines (every
`every_bucket`-th bucket, none for 0). Run with /usr/bin/python3 (numpy, scipy).
"""
import math
import os
import sys

import numpy as np
from scipy.signal import lfilter, windows

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from golden_signal import FS, golden_signal  # noqa: E402

SETUPS = [
    # response (s), duration (s), seconds of signal, every level, every bucket
    (1, 60, 20.0, 50, 10),
    (4, 5, 20.0, 20, 0),
    (20, 600, 20.0, 2, 8),
]


def gaussian(n, sigma):
    g = windows.gaussian(n, sigma)
    return g / g.sum()


def levels(x, ndec):
    s = x * x
    g = gaussian(11, 2.0)
    for _ in range(ndec):
        s = lfilter(g, [1.0], s)[::2]
    count = len(x) >> ndec
    m = lfilter(gaussian(41, 8.0), [1.0], s[:count])
    return 10 * np.log10(np.maximum(m, 1e-150))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "tests", "data", "longlevels_golden.txt")
    with open(path, "w") as f:
        f.write("# Long-time levels of the golden signal (scripts/golden_signal.py), from\n")
        f.write("# scripts/golden_longlevels.py: dB values and the envelope's per-bucket extremes.\n")
        for response, duration, seconds, every, every_bucket in SETUPS:
            ndec = int(math.floor(math.log2(response * FS // 100)))
            total = int(seconds * FS)
            values = levels(golden_signal(total), ndec)
            rate = FS / 2 ** ndec
            length = int(duration * rate)
            bucket = max(-(-length // 2048), 1)
            shown = min(len(values), length)
            first = len(values) - shown
            f.write(f"setup response={response} duration={duration} frames={total} ndec={ndec} "
                    f"values={len(values)} bucket={bucket}\n")
            for i in range(0, len(values), every):
                f.write(f"level {i} {values[i]!r}\n")
            numbers = range(first // bucket, (len(values) - 1) // bucket + 1)
            for j in numbers[::every_bucket] if every_bucket else []:
                part = values[max(j * bucket, first):(j + 1) * bucket]
                f.write(f"bucket {j} {part.min()!r} {part.max()!r}\n")


if __name__ == "__main__":
    main()
