#!/usr/bin/python3
"""Writes src/signal/filtertable.cpp: the fractional-octave band filters for 1,
3, 6, 12 and 24 bands per octave, the octave bank's halving low-pass, and the
shared halving low-pass of the other decimating views.

Run with Debian's Python (python3-scipy):  /usr/bin/python3 scripts/gen_filter_table.py
The result is committed; the build never runs this script. It also prints the
achieved attenuation at the class 1 breakpoints (the README's table) and stops
without writing when any band misses the mask.

Bands: base-ten mid-band frequencies fm = 1000 * G^(x/b) (odd b) or
1000 * G^((2x+1)/(2b)) (even b), G = 10^0.3, edges fm * G^(+-1/(2b)), nine
octaves from 44.7 Hz to 22.4 kHz. Octave j (0 = the top) runs at 48000 / 2^j
Hz behind j halvings, so every band has its own Butterworth band-pass designed
at its own rate, as second-order sections, scaled so that the whole chain
(halvings included) passes a tone at fm with unit gain.
"""

import cmath
import os
import shutil
import subprocess
import sys

import numpy as np
import scipy.signal

FS = 48000
NOCTAVE = 9
G = 10.0 ** 0.3
KEYS = (1, 3, 6, 12, 24)
# Band-pass order per setting: the least that keeps a few dB of margin on the
# mask. Bands sit in the top octave of their rate, where the bilinear warping
# widens the lower skirt; wide bands feel that most.
ORDERS = {1: 5, 3: 5, 6: 4, 12: 4, 24: 4}

# The octave bank's halving low-pass: flat to 0.01 dB up to 0.24 of the input
# rate (above every band's upper edge), 90 dB down from just above a quarter.
OCTAVE_DEC = dict(order=14, ripple=0.01, stop=90.0, edge=11520.0)

# The class 1 mask at the octave breakpoints G^r: lowest allowed response in
# the passband, highest allowed response everywhere (dB re the response at fm).
BREAKPOINTS = (0.0, 1 / 8, 1 / 4, 3 / 8, 1 / 2, 1.0, 2.0, 3.0, 4.0)
LOWER = (-0.3, -0.4, -0.6, -1.3, -5.0)
UPPER = (0.3, 0.3, 0.3, 0.3, 0.3, -17.5, -42.0, -61.0, -70.0)

# The shared halving low-pass (delay estimator, long-time levels), kept digit
# for digit: ellip(12, 0.05, 70, 11520) at 48 kHz.
PINNED_DEC = dict(
    b=["0.011536697475707477", "0.03863239409987755", "0.10808835129075559",
       "0.20611576754172498", "0.32963659619400776", "0.42517932605498265",
       "0.4661693965957637", "0.4251793260549823", "0.3296365961940077",
       "0.20611576754172484", "0.10808835129075547", "0.03863239409987752",
       "0.011536697475707474"],
    a=["1.0", "-2.217799581317487", "6.050876867187728", "-8.921323656714186",
       "13.006330216820826", "-13.58725771157039", "12.99339017045834",
       "-9.673218888416496", "6.243626997073957", "-3.1439412347242843",
       "1.2640695988464932", "-0.35467961675541876", "0.060088025064203764"])


def mid_bands(bpo):
    """Exact mid-band frequencies of the 9 * bpo bands, ascending."""
    n = NOCTAVE * bpo
    return [1000.0 * G ** ((2 * i - n + 1) / (2 * bpo)) for i in range(n)]


def breakpoints(bpo):
    """The octave breakpoints mapped to 1/bpo-octave bands (ratios above fm)."""
    scale = (G ** (1 / (2 * bpo)) - 1) / (G ** 0.5 - 1)
    return [1 + scale * (G ** r - 1) for r in BREAKPOINTS]


def sos_response(sos, f, fs):
    z = np.exp(-2j * np.pi * np.asarray(f, dtype=float) / fs)
    h = np.ones_like(z)
    for s in sos:
        h *= (s[0] + s[1] * z + s[2] * z * z) / (s[3] + s[4] * z + s[5] * z * z)
    return h


def chain_gain(sos, dec, octave, f):
    """|response| of the band behind `octave` halvings to input tones at f.
    Halving keeps a tone's amplitude and folds its frequency about the new
    Nyquist frequency."""
    f = np.array(f, dtype=float)
    g = np.ones_like(f)
    rate = float(FS)
    for _ in range(octave):
        g *= np.abs(sos_response(dec, f, rate))
        rate /= 2
        f = np.where(f <= rate / 2, f, rate - f)
    return g * np.abs(sos_response(sos, f, rate))


def gain_at(sos, f, fs):
    """|response| at one frequency, in plain scalar arithmetic: numpy's
    vector loops may round the last bit differently from run to run, and the
    committed table should not change when nothing else did."""
    z = cmath.exp(-2j * cmath.pi * f / fs)
    h = 1.0
    for s in sos:
        h *= (s[0] + s[1] * z + s[2] * z * z) / (s[3] + s[4] * z + s[5] * z * z)
    return abs(h)


def design_band(bpo, fm, octave, dec):
    rate = FS / 2 ** octave
    edge = G ** (1 / (2 * bpo))
    sos = scipy.signal.butter(ORDERS[bpo], [fm / edge, fm * edge], "bandpass", fs=rate, output="sos")
    # Unit gain at fm through the halvings (fm never folds: it lies below
    # every halving's passband edge).
    gain = gain_at(sos, fm, rate)
    for j in range(octave):
        gain *= gain_at(dec, fm, FS / 2 ** j)
    sos[0, :3] /= gain
    return sos


def mask_check(bpo, fm, octave, sos, dec):
    """None when the band misses the mask on a dense grid (the limits
    interpolated linearly in dB over log frequency between breakpoints, -70 dB
    beyond G^4); otherwise the response (dB re fm) at each breakpoint below and
    above fm, the highest response within the band, the least margin from G^1
    outwards and the effective bandwidth on white noise (dB re the ideal)."""
    ratios = np.array(breakpoints(bpo))
    ref = chain_gain(sos, dec, octave, [fm])[0]
    at = {}
    for side, f in (("below", fm / ratios), ("above", fm * ratios)):
        ok = f < FS / 2
        db = np.full(len(f), np.nan)
        db[ok] = 20 * np.log10(chain_gain(sos, dec, octave, f[ok]) / ref)
        at[side] = db
    f = np.geomspace(1.0, FS / 2 * 0.9999, 6000)
    db = 20 * np.log10(np.maximum(chain_gain(sos, dec, octave, f) / ref, 1e-300))
    x = np.abs(np.log(f / fm))
    lx = np.log(ratios)
    upper = np.interp(x, lx, UPPER, right=UPPER[-1])
    inside = x <= lx[4] + 1e-12
    lower = np.where(inside, np.interp(x, lx[:5], LOWER), -np.inf)
    if min(np.min(upper - db), np.min(db - lower)) < 0:
        return None
    peak = np.max(db[inside])
    stop_margin = np.min((upper - db)[~inside & (x > np.log(ratios[5]) - 1e-12)])
    # Effective bandwidth on white noise against the ideal band.
    fl = np.union1d(np.linspace(0.0, FS / 2, 4001),
                    np.linspace(fm / ratios[-1], min(fm * ratios[-1], FS / 2), 4001))
    power = np.trapz((chain_gain(sos, dec, octave, fl) / ref) ** 2, fl)
    width = fm * (G ** (1 / (2 * bpo)) - G ** (-1 / (2 * bpo)))
    return at, peak, stop_margin, 10 * np.log10(power / width)


def num(x):
    return repr(float(x))


def check_pinned(designed, pinned, what):
    d = np.array(designed, dtype=float)
    p = np.array([float(v) for v in pinned])
    err = float(np.max(np.abs(d - p)) / max(1.0, np.max(np.abs(p))))
    if err > 1e-4:
        sys.exit(f"{what}: design drifted from the pinned row ({err:.3g})")


def section_rows(sos):
    return ["    {" + ", ".join(num(v) for v in s) + "}," for s in sos]


def band_set(bpo, dec, table):
    fms = mid_bands(bpo)
    edge = G ** (1 / (2 * bpo))
    rows, peaks, margins, widths = [], [], [], []
    low = np.full(len(BREAKPOINTS), np.inf)
    high = np.full(len(BREAKPOINTS), -np.inf)
    for i, fm in enumerate(fms):
        octave = NOCTAVE - 1 - i // bpo
        sos = design_band(bpo, fm, octave, dec)
        checked = mask_check(bpo, fm, octave, sos, dec)
        if checked is None:
            sys.exit(f"{bpo} bands per octave: the band at {fm:.1f} Hz misses the class 1 mask")
        at, peak, margin, width = checked
        for side in at.values():
            seen = ~np.isnan(side)
            low[seen] = np.fmin(low[seen], side[seen])
            high[seen] = np.fmax(high[seen], side[seen])
        peaks.append(peak)
        margins.append(margin)
        widths.append(width)
        rows.extend(section_rows(sos))
    table.append((bpo, low, high, max(peaks), min(margins), min(widths), max(widths)))
    return rows, fms, [f / edge for f in fms], [f * edge for f in fms]


def fmt_list(values, indent="    "):
    return ",\n".join(indent + v for v in values)


def print_table(table):
    """The README's table: the worst band of each setting at each breakpoint."""
    heads = ["G^±1/8", "G^±1/4", "G^±3/8", "G^±1/2", "G^±1", "G^±2", "G^±3", "G^±4"]
    out = ["| Bands per octave | Sections | " + " | ".join(heads) +
           " | Highest in band | Least stopband margin | White noise re ideal band |",
           "|---" * (len(heads) + 5) + "|",
           "| class 1 limit | | " + " | ".join(
               [f"≥ {v:.1f}" for v in LOWER[1:]] + [f"≤ {v:.1f}" for v in UPPER[5:]]) + " | ≤ 0.3 | | |"]
    for bpo, low, high, peak, margin, wmin, wmax in table:
        cells = [f"{low[k]:.2f}" for k in range(1, 5)] + [f"{high[k]:.1f}" for k in range(5, 9)]
        out.append(f"| {bpo} | {(ORDERS[bpo])} | " + " | ".join(cells) +
                   f" | {peak:+.2f} | {margin:.1f} dB | {wmin:+.2f} to {wmax:+.2f} dB |")
    print("\n".join(out), file=sys.stderr)


def emit(out):
    p = OCTAVE_DEC
    dec = scipy.signal.ellip(p["order"], p["ripple"], p["stop"], p["edge"], fs=FS, output="sos")
    b, a = scipy.signal.ellip(12, 0.05, 70, 11520, fs=FS)
    check_pinned(b, PINNED_DEC["b"], '"dec" b')
    check_pinned(a, PINNED_DEC["a"], '"dec" a')

    out.append("// Generated by scripts/gen_filter_table.py: do not edit by hand.")
    out.append("// Butterworth band-pass filters as second-order sections for the base-ten")
    out.append("// fractional-octave bands, each at its octave's rate; the octave bank's")
    out.append(f"// halving low-pass (elliptic, order {p['order']}, {p['ripple']} dB ripple up to "
               f"{p['edge']:.0f} Hz, {p['stop']:.0f} dB")
    out.append("// stopband); the shared halving low-pass (elliptic, order 12, 0.05 dB ripple")
    out.append("// up to 11520 Hz, 70 dB stopband).")
    out.append('#include "signal/filtertable.h"')
    out.append("")
    out.append("namespace veltrane::signal {")
    out.append("")
    out.append("namespace {")
    out.append("")
    table = []
    for bpo in KEYS:
        rows, fm, flow, fhigh = band_set(bpo, dec, table)
        out.append(f"// {NOCTAVE * bpo} bands of {ORDERS[bpo]} sections, lowest band first.")
        out.append(f"constexpr Section kSections{bpo}[] = {{")
        out.extend(rows)
        out.append("};")
        for name, values in (("Fm", fm), ("Flow", flow), ("Fhigh", fhigh)):
            out.append(f"constexpr double k{name}{bpo}[] = {{")
            out.append(fmt_list([num(v) for v in values]) + ",")
            out.append("};")
        out.append("")
    out.append("constexpr Section kOctaveDec[] = {")
    out.extend(section_rows(dec))
    out.append("};")
    out.append("")
    out.append("constexpr double kDecB[] = {")
    out.append(fmt_list(PINNED_DEC["b"]) + ",")
    out.append("};")
    out.append("constexpr double kDecA[] = {")
    out.append(fmt_list(PINNED_DEC["a"]) + ",")
    out.append("};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("constinit const FilterTable PARAMS{")
    out.append("    {kDecB, kDecA},")
    out.append("    kOctaveDec,")
    out.append("    {{")
    for bpo in KEYS:
        out.append(f'        {{"{bpo}", {{{ORDERS[bpo]}, kSections{bpo}, kFm{bpo}, kFlow{bpo}, kFhigh{bpo}}}}},')
    out.append("    }},")
    out.append("};")
    out.append("")
    out.append("}  // namespace veltrane::signal")
    print_table(table)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = []
    emit(out)
    path = os.path.join(root, "src", "signal", "filtertable.cpp")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")
    # The checked-in style, so the format check passes on the generated file.
    if shutil.which("clang-format"):
        subprocess.run(["clang-format", "-i", "--style=file", path], check=True, cwd=root)
    print(f"wrote {path}", file=sys.stderr)


if __name__ == "__main__":
    main()
