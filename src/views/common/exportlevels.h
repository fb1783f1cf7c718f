#pragma once

#include <QString>

#include "signal/poweraverage.h"

namespace veltrane::views {

// Helpers for the views' exports.

// A weighting as exports name it: "none", "A", "B" or "C" (0, 1, 2, any
// other index, as the views' settings keep it).
QString weighting_name(int weighting);
// The letter a unit carries: "" for none, "A", "B" or "C".
QString weighting_letter(int weighting);

// The level a spectrum bin at `frequency` shows for no power at all:
// 10 log10(power_floor) plus the weighting there, as the views add it; +inf
// where the weighting itself is nil (0 Hz), whose every level is -inf. For
// unfloored_level.
double spectrum_floor_db(double power_floor, int weighting, double frequency);

// What levels of the first `channels` measured channels are in, for the
// exports: "dB FS", "dB SPL" (or "dB(A) SPL" with a weighting letter), or
// per channel where they differ ("channel 1 dB SPL, channel 2 dB FS").
QString level_reference(int channels, const QString& weighting = {});

// The averaging over time as exports state it: "exponential, of the power",
// "linear over the last 16 spectra, of the power", ... (`what` names the
// items averaged).
QString averaging_description(signal::PowerAverage::Mode mode, int count, const QString& what);

}  // namespace veltrane::views
