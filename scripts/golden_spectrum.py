#!/usr/bin/python3
"""Expected output of the FFT Spectrum's analysis for a fixed test signal.

Computed here from the definitions, independently of the C++ code: the
symmetric Hann window of scipy, numpy's real FFT, the power |X_k|^2 / N^2,
exponential smoothing frame by frame (a step reaches 65 % after n + 1
frames, n = response time * 48000 / hop, hop = N / 4), and the A, B and C
weightings from their analytic expressions (IEC 61672-1:2013 5.4.11 to
5.4.14 for A and C; B adds the pole at 158.5 Hz of IEC 60651), each
normalised to 0 dB at 1 kHz.

The signal is two sines per channel plus noise from a 64-bit linear
congruential generator, which the C++ test generates the same way.

Writes tests/data/spectrum_golden_<case>.txt. Run with Debian's Python:
    /usr/bin/python3 scripts/golden_spectrum.py
"""

import math
import os

import numpy as np
from scipy.signal import get_window

FS = 48000
POWER_FLOOR = 1e-30
RESPONSE_TIMES = [0.025, 0.125, 0.3, 1.0, 5.0]
WEIGHTING_NAMES = ["none", "A", "B", "C"]

# (amplitude, frequency in Hz) of the sines of each channel, and the noise's
# amplitude and generator seed.
SINES = [[(0.5, 1000.0), (0.05, 3150.5)], [(0.25, 1000.0), (0.1, 6000.25)]]
NOISE_AMPLITUDE = 1e-3
SEEDS = [1, 2]

CASES = [
    # name, FFT size, response-time index, weighting, dual, frames per batch
    ("single_1024_a", 1024, 1, 1, False, [1, 3, 2, 6]),
    ("single_8192_none", 8192, 0, 0, False, [1, 2, 1]),
    ("single_256_c", 256, 2, 3, False, [5, 1, 7]),
    ("dual_2048", 2048, 2, 3, True, [2, 1, 4]),
]

MASK = (1 << 64) - 1


def noise(n, seed):
    """n values in [-0.5, 0.5): the top 53 bits of each LCG state."""
    out = np.empty(n)
    state = seed
    for i in range(n):
        state = (state * 6364136223846793005 + 1442695040888963407) & MASK
        out[i] = (state >> 11) * 2.0**-53 - 0.5
    return out


def signal(channel, n):
    t = np.arange(n, dtype=np.float64)
    x = NOISE_AMPLITUDE * noise(n, SEEDS[channel])
    for amplitude, hz in SINES[channel]:
        x += amplitude * np.sin(2.0 * np.pi * hz * t / FS)
    return x


def pole_frequencies():
    """f1, f2, f3, f4 of IEC 61672-1 from fr, fL, fH, D and fA."""
    fr, fl, fh, fa = 1000.0, 10**1.5, 10**3.9, 10**2.45
    d = math.sqrt(0.5)
    b = (fr**2 + fl**2 * fh**2 / fr**2 - d * (fl**2 + fh**2)) / (1 - d)
    c = fl**2 * fh**2
    f1 = math.sqrt((-b - math.sqrt(b * b - 4 * c)) / 2)
    f4 = math.sqrt((-b + math.sqrt(b * b - 4 * c)) / 2)
    f2 = (3 - math.sqrt(5)) / 2 * fa
    f3 = (3 + math.sqrt(5)) / 2 * fa
    return f1, f2, f3, f4


def weighting_db(f, weighting):
    f1, f2, f3, f4 = pole_frequencies()
    f5 = 158.5

    def gain(f):
        f = np.asarray(f, dtype=np.float64)
        c = f4**2 * f**2 / ((f**2 + f1**2) * (f**2 + f4**2))
        if weighting == 1:
            return c * f**2 / (np.sqrt(f**2 + f2**2) * np.sqrt(f**2 + f3**2))
        if weighting == 2:
            return c * f / np.sqrt(f**2 + f5**2)
        return c

    with np.errstate(divide="ignore"):
        return 20 * np.log10(gain(f)) - 20 * np.log10(gain(1000.0))


def expected(fft_size, response_index, weighting, dual, batches):
    hop = fft_size // 4
    frames = sum(batches)
    length = (frames - 1) * hop + fft_size
    channels = 2 if dual else 1
    x = [signal(c, length) for c in range(channels)]
    window = get_window("hann", fft_size, fftbins=False)
    n = RESPONSE_TIMES[response_index] * FS / hop
    alpha = 1 - 0.35 ** (1 / (n + 1))
    bins = fft_size // 2 + 1
    smoothed = [np.zeros(bins), np.zeros(bins)]
    for k in range(frames):
        for c in range(channels):
            spectrum = np.fft.rfft(x[c][k * hop : k * hop + fft_size] * window)
            power = np.abs(spectrum) ** 2 / fft_size**2
            smoothed[c] = (1 - alpha) * smoothed[c] + alpha * power
    freq = np.arange(bins) * FS / fft_size
    if dual:
        level = 10 * np.log10(smoothed[1] + POWER_FLOOR) - 10 * np.log10(smoothed[0] + POWER_FLOOR)
    else:
        level = 10 * np.log10(smoothed[0] + POWER_FLOOR)
        if weighting:
            level = level + weighting_db(freq, weighting)
    return freq, smoothed, level


def rows_to_write(fft_size, dual):
    """Every so many bins up to 24 kHz, and every bin near each sine."""
    bins = fft_size // 2 + 1
    step = max(1, bins // 96)
    chosen = set(range(1, bins, step)) | {bins - 1}
    for channel in SINES[: 2 if dual else 1]:
        for _, hz in channel:
            centre = int(round(hz * fft_size / FS))
            chosen |= {k for k in range(centre - 3, centre + 4) if 0 < k < bins}
    return sorted(chosen)


def main():
    out_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data")
    for name, fft_size, response_index, weighting, dual, batches in CASES:
        freq, smoothed, level = expected(fft_size, response_index, weighting, dual, batches)
        peak = freq[int(np.argmax(level))]
        path = os.path.join(out_dir, "spectrum_golden_%s.txt" % name)
        with open(path, "w") as f:
            f.write("# Written by scripts/golden_spectrum.py: do not edit.\n")
            f.write("# fft_size %d\n" % fft_size)
            f.write("# response_time_index %d\n" % response_index)
            f.write("# weighting %d\n" % weighting)
            f.write("# dual %d\n" % int(dual))
            f.write("# batches %s\n" % " ".join(str(b) for b in batches))
            f.write("# peak_frequency %r\n" % float(peak))
            f.write("# bin power1 power2 level_db\n")
            for k in rows_to_write(fft_size, dual):
                f.write("%d %r %r %r\n" % (k, float(smoothed[0][k]), float(smoothed[1][k]), float(level[k])))


if __name__ == "__main__":
    main()
