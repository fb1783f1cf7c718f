#pragma once

#include <QString>

namespace veltrane::plotting {

// Nearest equal-tempered note (A4 = 440 Hz, scientific octave numbers,
// sharps written with U+266F), e.g. "A4", "D♯-2". Empty for NaN, zero,
// negative and infinite frequencies.
QString frequency_to_note(double freq);

// Deviation of `freq` from frequency_to_note's note in cents, within
// [-50, 50]; NaN where there is no note.
double cents_from_note(double freq);

// Whole cents with their sign, as a tuner shows them: "+3", "-12", and "+0"
// for anything that rounds to zero. Correctly rounded, exact ties to even.
QString format_cents(double cents);

// The note and the deviation from it: "A4 +3"; empty where there is no note.
QString format_note_cents(double freq);

// Read-out text of a frequency: "440 Hz (A4)" below 1000 Hz, otherwise (and
// for NaN) kHz with one decimal, "1.0 kHz (B5)". Decimals are correctly
// rounded from the double's exact value, exact ties to even.
QString format_frequency(double freq);

// Label text of a pitch estimate: format_frequency's number with the note
// and its deviation, "440 Hz (A4 +0 ct)", "1.0 kHz (B5 +21 ct)"; "--" without
// a pitch (NaN, zero, negative or infinite).
QString format_pitch(double freq);

// `value` with exactly `decimals` decimals, correctly rounded from the
// double's exact value (exact ties to even: 562.5 gives "562"); "nan" for
// NaN, "inf"/"-inf" for infinities.
QString format_fixed(double value, int decimals);

}  // namespace veltrane::plotting
