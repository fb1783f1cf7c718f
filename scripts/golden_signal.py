"""The deterministic test signal shared by the golden-data scripts.

Silence for the first and last eighth; between them a 1 kHz tone whose level
steps down by 12 dB every 1/8 s (from -6 dB FS, five steps, then again), a
linear chirp of amplitude 0.1 from 100 Hz to 16 kHz over the whole length,
and a noise floor at about -80 dB FS from a 32-bit linear congruential
generator (exact in any language), so that no spectrum bin is empty. The
C++ tests generate the same signal (tests/views/goldensignal.h).
"""
import numpy as np

FS = 48000


def golden_signal(total):
    n = np.arange(total)
    t = n / FS
    T = total / FS
    step = (n // (FS // 8)) % 5
    tone = 10.0 ** (-(6.0 + 12.0 * step) / 20.0) * np.sin(2.0 * np.pi * 1000.0 * t)
    chirp = 0.1 * np.sin(2.0 * np.pi * (100.0 * t + (16000.0 - 100.0) * t * t / (2.0 * T)))
    state = np.empty(total, dtype=np.uint64)
    s = 12345
    for i in range(total):
        s = (1664525 * s + 1013904223) & 0xFFFFFFFF
        state[i] = s
    noise = (state / 4294967296.0 - 0.5) * 2e-4
    x = tone + chirp + noise
    edge = total // 8
    x[:edge] = 0.0
    x[total - edge:] = 0.0
    return x
