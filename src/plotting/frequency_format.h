#pragma once

#include <QString>

namespace veltrane::plotting {

// Nearest equal-tempered note (A4 = 440 Hz, scientific octave numbers,
// sharps written with U+266F), e.g. "A4", "D♯-2". Empty for NaN, zero,
// negative and infinite frequencies.
QString frequency_to_note(double freq);

// Read-out text of a frequency: "440 Hz (A4)" below 1000 Hz, otherwise (and
// for NaN) kHz with one decimal, "1.0 kHz (B5)". Decimals are correctly
// rounded from the double's exact value, exact ties to even.
QString format_frequency(double freq);

// `value` with exactly `decimals` decimals, correctly rounded from the
// double's exact value (exact ties to even: 562.5 gives "562"); "nan" for
// NaN, "inf"/"-inf" for infinities.
QString format_fixed(double value, int decimals);

}  // namespace veltrane::plotting
